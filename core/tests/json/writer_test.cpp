/*
 * Checks the text that Writer builds and the escaping done by append_string_literal. Writer takes
 * its calls in document order, each key before its value, and puts in the commas and colons
 * itself. Results are compared byte for byte, including the bytes that replace invalid UTF-8.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::json {
namespace {

// text is a std::string because one case holds a NUL, at which a C string would end.
struct LiteralCase {
    std::string text;
    std::string literal;
};

// Each byte of an invalid sequence here gets its own U+FFFD, so the three-byte surrogate gives
// three. In the last case the newline right after \xFF is still escaped.
TEST(Writer, StringLiteralsEscapeAndReplaceInvalidUtf8) {
    const LiteralCase cases[] = {
        {"", R"("")"},
        {"plain text 123", R"("plain text 123")"},
        {"quote \" backslash \\ slash /", R"("quote \" backslash \\ slash /")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},                              // stray continuation byte
        {"a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},                // truncated at the end
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
        {"\xFF\n\xC3\xA9", "\"\xEF\xBF\xBD\\n\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_string_literal(out, c.text);
        EXPECT_EQ(out, c.literal);
    }
}

TEST(Writer, SeparatesMembersAndElementsAtEveryDepth) {
    Writer w;
    w.begin_object();
    w.key("a\"b");
    w.begin_array();
    w.integer(-1);
    w.unsigned_integer(18446744073709551615u);
    // Empty containers between siblings show that closing one leaves the outer array's commas
    // intact.
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.null();
    w.boolean(false);
    w.end_array();
    w.key("n");
    w.number(2.5);
    w.key("s");
    w.string("x");
    w.end_object();
    EXPECT_EQ(w.text(), R"({"a\"b":[-1,18446744073709551615,{},[],null,false],"n":2.5,"s":"x"})");
}

}  // namespace
}  // namespace velmora::json
