/*
 * Keeps one answer per area; std::call_once orders the write of the plain bool before later reads
 * of it.
 */
#include "debug_switch.hpp"

#include <array>
#include <cstddef>
#include <mutex>

namespace velmora::debug {
namespace {

// Correct while desktop is the last enumerator; an area added after it would index past the array.
constexpr std::size_t kAreaCount = static_cast<std::size_t>(Area::desktop) + 1;

struct Switch {
    std::once_flag read;
    bool on = false;
};

std::array<Switch, kAreaCount>& switches() {
    static std::array<Switch, kAreaCount> all;
    return all;
}

}  // namespace

bool enabled(Area area) {
    Switch& one = switches()[static_cast<std::size_t>(area)];
    std::call_once(one.read, [&] { one.on = diagnostics::debug_requested_by_environment(); });
    return one.on;
}

}  // namespace velmora::debug
