/*
 * Converts the UTF-8 text to an ICU string, upper-cases it there and converts it back, so the byte
 * length may change.
 */
#include "commands/symbol_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmora::gui::commands {

std::string upper_case_symbol(std::string_view typed) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(typed.data(), static_cast<std::int32_t>(typed.size())));
    text.toUpper(icu::Locale::getRoot());
    std::string upper;
    text.toUTF8String(upper);
    return upper;
}

}  // namespace velmora::gui::commands
