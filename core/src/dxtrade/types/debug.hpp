// The debug switch of the push decoding (frame parser, message decoder, event conversion) and its
// debug lines: the shared switch's push_decoding area. Any thread may call.
#pragma once

#include <fmt/format.h>

#include <utility>

#include "debug_switch.hpp"

namespace velmora::dxtrade::types {

// True when VELMORA_DEBUG held valid text at the first call; the answer never changes afterwards.
inline bool debug_enabled() {
    return debug::enabled(debug::Area::push_decoding);
}

// Writes one formatted line to standard error while the switch is on; formats nothing otherwise.
// Arguments are still evaluated: guard costly ones with debug_enabled().
template <class... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    debug::line(debug::Area::push_decoding, format, std::forward<Args>(args)...);
}

}  // namespace velmora::dxtrade::types
