// The debug switch of the DXtrade session code (login, connect, account switch, REST) and its
// debug lines. Read from the environment once, on first use; any thread may call it.
#pragma once

#include <fmt/format.h>

#include <utility>

#include "diagnostics.hpp"

namespace velmora::dxtrade {

// True when VELMORA_DEBUG held valid text at the first call; the answer never changes afterwards.
bool debug_enabled();

// Writes one formatted line to standard error while the switch is on; formats nothing otherwise.
template <class... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_enabled()) {
        diagnostics::write_line(fmt::format(format, std::forward<Args>(args)...));
    }
}

}  // namespace velmora::dxtrade
