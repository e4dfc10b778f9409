/*
 * Searches run front to back over the caller's span, and the pointer answered points into it, so
 * it must not outlive those positions.
 */
#include "commands/position_lookup.hpp"

#include <algorithm>

namespace velmora::gui::commands {
namespace {

const std::optional<std::string>& code_of(const Position& position) {
    // A static empty value, since the function answers a reference that must outlive the call.
    static const std::optional<std::string> none;
    return position.position_key ? position.position_key->position_code : none;
}

}  // namespace

const Position* position_named(std::span<const Position> positions, const PositionName& name) {
    const auto found = std::ranges::find_if(positions, [&](const Position& p) {
        if (name.position_code) {
            return code_of(p) == name.position_code;
        }
        // Both tests run on each position in turn, so an earlier position whose code equals the
        // symbol wins over a later one whose symbol does.
        return p.symbol == name.symbol || code_of(p) == name.symbol;
    });
    return found != positions.end() ? &*found : nullptr;
}

PositionName resolved_name(std::span<const Position> positions, PositionName name) {
    if (const Position* position = position_named(positions, name); position != nullptr) {
        if (const std::optional<std::string>& code = code_of(*position)) {
            name.position_code = code;
        }
    }
    return name;
}

}  // namespace velmora::gui::commands
