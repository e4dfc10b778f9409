/*
 * One pass over the description builds the name, a flag carrying each word break on to the next
 * character kept.
 */
#include "support/case_name.hpp"

#include <cctype>

namespace velmora::gui::testing {

std::string case_name(std::string_view description) {
    std::string name;
    bool word_starts = true;
    for (const char c : description) {
        // isalnum and toupper are undefined for negative values other than EOF, which a plain char
        // can hold.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) == 0) {
            word_starts = true;
            continue;
        }
        name += word_starts ? static_cast<char>(std::toupper(byte)) : c;
        word_starts = false;
    }
    return name;
}

}  // namespace velmora::gui::testing
