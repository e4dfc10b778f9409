// Parses JSON text into a Value. Strict: one value, nothing but whitespace after it, valid UTF-8.
// Nesting deeper than kMaxDepth is refused so a hostile peer cannot exhaust the stack.
#pragma once

#include <string_view>

#include "json/json_error.hpp"
#include "json/value.hpp"

namespace velmora::json {

inline constexpr int kMaxDepth = 128;

JsonResult<Value> parse(std::string_view text);

}  // namespace velmora::json
