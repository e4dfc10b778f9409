// Diagnostic lines on standard error. Each line is written with one write(2) so lines from
// different threads never interleave. Debug-only lines are gated by the debug switch
// (debug_switch.hpp).
#pragma once

#include <string_view>

namespace velmora::diagnostics {

// Whether VELMORA_DEBUG asks for debug lines: set to any valid UTF-8 value (also "" or "0").
// Reads the environment on every call; the debug switch caches the first answer per area.
bool debug_requested_by_environment();

// Writes `line` and a newline to standard error in one piece, with the line's control characters
// escaped (text::escape_control_chars). Never fails loudly.
void write_line(std::string_view line);

}  // namespace velmora::diagnostics
