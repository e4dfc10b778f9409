#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace velmora::text {
namespace {

TEST(CharPrefix, CountsAndCutsByCodePointsNotBytes) {
    struct Case {
        std::string_view text;
        std::size_t max_chars;
        std::string_view prefix;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 3, "", 0},
        {"abc", 5, "abc", 3},
        {"abcdef", 3, "abc", 6},
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t", 3},         // é t é: two-byte sequences kept whole
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80", 2},  // one four-byte emoji
        {"\xFF\xFE"
         "a",
         2, "\xFF\xFE", 3},          // stray bytes count one each
        {"\xE2\x82", 1, "\xE2", 2},  // a truncated sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(char_prefix(c.text, c.max_chars), c.prefix) << c.text;
        EXPECT_EQ(char_count(c.text), c.count) << c.text;
    }
}

}  // namespace
}  // namespace velmora::text
