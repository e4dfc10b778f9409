// Which position of the session state an order command acts on. A hedged account holds one
// symbol long and short at once, each position with its own code, so a symbol alone may name
// two positions: the page names a Close's position by its code, and the code decides. Pure; any
// thread.
#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string>

#include "state/app_state.hpp"

namespace velmora::gui::commands {

struct PositionName {
    std::string symbol;                        // upper-cased
    std::optional<std::string> position_code;  // as stored; when given, it alone decides

    friend auto operator<=>(const PositionName&, const PositionName&) = default;
};

// The position `name` names: with a position code, the position with exactly that code; without
// one, the first whose symbol is the name's symbol or, failing that for the same position, whose
// position code is. Null when none is.
const Position* position_named(std::span<const Position> positions, const PositionName& name);

// `name` with the code of the position it finds, so that a close by symbol and a close by the
// code of the same position are one close. Unchanged when no position is found or it has no code.
PositionName resolved_name(std::span<const Position> positions, PositionName name);

}  // namespace velmora::gui::commands
