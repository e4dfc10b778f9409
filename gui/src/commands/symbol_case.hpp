// How symbols typed by the user are made comparable with the broker's: full Unicode upper-casing
// in the root locale, so the result never depends on the user's locale (a Turkish "i" still
// becomes "I"). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::gui::commands {

// `typed` upper-cased character by character, where one character may become several
// ("straße" → "STRASSE"); nothing is trimmed. Bytes that are not UTF-8 become U+FFFD.
std::string upper_case_symbol(std::string_view typed);

}  // namespace velmora::gui::commands
