// The debug switch of the DXtrade session code (login, connect, account switch, REST) and its
// debug lines: the shared switch's dxtrade_session area. Any thread may call.
#pragma once

#include <fmt/format.h>

#include <utility>

#include "debug_switch.hpp"

namespace velmora::dxtrade {

// True when VELMORA_DEBUG held valid text at the first call; the answer never changes afterwards.
inline bool debug_enabled() {
    return debug::enabled(debug::Area::dxtrade_session);
}

// Writes one formatted line to standard error while the switch is on; formats nothing otherwise.
template <class... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    debug::line(debug::Area::dxtrade_session, format, std::forward<Args>(args)...);
}

}  // namespace velmora::dxtrade
