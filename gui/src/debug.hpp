// The desktop side's debug switch and its debug lines: the shared switch's desktop area
// (VELMORA_DEBUG, read once on first use). Any thread.
#pragma once

#include <fmt/format.h>

#include <utility>

#include "debug_switch.hpp"

namespace velmora::gui {

// True when VELMORA_DEBUG held valid text (any, also "" or "0") at the first call; the variable
// is never read again. Concurrent first calls wait for the one that reads it.
inline bool debug_enabled() {
    return debug::enabled(debug::Area::desktop);
}

// Writes one formatted line to standard error while the switch is on; formats nothing otherwise.
template <class... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    debug::line(debug::Area::desktop, format, std::forward<Args>(args)...);
}

}  // namespace velmora::gui
