// UTF-8 validation shared by the JSON writer and the environment checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

// Length of the valid UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is not valid
// (a stray continuation byte, a truncated or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t utf8_sequence_length(std::string_view s);

bool is_valid_utf8(std::string_view s);

// `s` with every byte that does not start a valid sequence replaced by U+FFFD, for showing
// outside bytes (a file path) as text.
std::string replace_invalid_utf8(std::string_view s);

}  // namespace velmora::text
