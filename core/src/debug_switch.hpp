// The debug switch and its lines. Whether VELMORA_DEBUG asks for debug lines is decided once per
// area, at the area's first question, and never again: the command line sets the variable before
// any thread starts, and a line must not appear halfway through a session. Any thread.
#pragma once

#include <fmt/format.h>

#include <utility>

#include "diagnostics.hpp"

namespace velmora::debug {

// The parts of the program that each keep their own answer.
enum class Area {
    dxtrade_session,  // login, connect, account switch, REST operations
    push_decoding,    // frame parser, message decoder, event conversion
    push_channel,     // the DXtrade WebSocket: snapshot and stream thread
    state,            // AppState::apply
    desktop,          // the desktop side: commands and the event pump
};

// True when VELMORA_DEBUG held valid UTF-8 text (any, also "" or "0") at the area's first call;
// the answer never changes afterwards. Concurrent first calls wait for the one that reads it.
bool enabled(Area area);

// Writes one formatted line to standard error while the area's switch is on; formats nothing
// otherwise. The arguments are still evaluated: use line_from for costly ones.
template <class... Args>
void line(Area area, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(area)) {
        diagnostics::write_line(fmt::format(format, std::forward<Args>(args)...));
    }
}

// Writes the line `make_line()` builds, calling it only while the area's switch is on.
template <class MakeLine>
void line_from(Area area, MakeLine&& make_line) {
    if (enabled(area)) {
        diagnostics::write_line(std::forward<MakeLine>(make_line)());
    }
}

}  // namespace velmora::debug
