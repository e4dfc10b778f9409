/*
 * Checks that control characters come out as visible escapes, first from escape_control_chars
 * directly, then on two paths that print to standard error: a rejected order in a platform frame
 * and a line given to diagnostics. Both paths are observed through a StderrCapture, which has to
 * exist before the line is printed.
 */
#include "text/terminal_text.hpp"

#include <gtest/gtest.h>

#include "diagnostics.hpp"
#include "dxtrade/types/atmosphere_frame.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::text {
namespace {

TEST(TerminalText, EscapesEveryControlCharacterAndKeepsTheRest) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"plain text | 100%", "plain text | 100%"},
        {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string_view("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xC2\x9B"
         "31m \xC2\x85",
         "c1 \\u{9b}31m \\u{85}"},
        {"lone \x9b"
         "31m",
         "lone \\x9b31m"},
        {"\xC3\xA9t\xC3\xA9 \xC2\xA0 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xC2\xA0 \xE2\x82\xAC"},
        {"bad \xFF\xC3", "bad \xFF\xC3"},
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_control_chars(c.in), c.out) << c.in;
    }
}

// A rejection reason is printed on every run; a platform text must not clear the screen,
// retitle the terminal or forge a line of its own.
TEST(TerminalText, APlatformRejectionReasonCannotSteerTheTerminal) {
    const std::string frame =
        R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{)"
        R"("orderStatus":"REJECTED","symbol":"AAPL","orderKey":"K1",)"
        R"("rejectReason":"\u001b[2J\u001b]0;owned\u0007done\n[ws] forged"}}]})";
    test_support::StderrCapture capture;
    (void)dxtrade::types::parse_atmosphere_frame(frame, [] { return std::int64_t{0}; });
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[ws] ORDER REJECTED: symbol=AAPL "
                                        "reason=\\x1b[2J\\x1b]0;owned\\x07done\\n[ws] forged"}));
}

TEST(TerminalText, EveryDiagnosticLineStaysOneLine) {
    test_support::StderrCapture capture;
    diagnostics::write_line("[auth] switch_account got 403 for account A1: line one\nline two\r");
    // The last \n is the line's own end, the one real newline in the output.
    EXPECT_EQ(capture.text(),
              "[auth] switch_account got 403 for account A1: line one\\nline two\\r\n");
}

}  // namespace
}  // namespace velmora::text
