/*
 * Checks how one Atmosphere frame is taken apart into a tracking id and decoded messages. Most
 * cases pair a frame with the envelope texts that should survive in it; these are decoded one by
 * one through read_envelope and into_message and compared with what parse_atmosphere_frame
 * returns. The tests are thus about splitting and skipping, not about what each message means.
 * Others cover bodies that do not read, and the debug lines, which need VELMORA_DEBUG set.
 */
#include "dxtrade/types/atmosphere_frame.hpp"

#include <gtest/gtest.h>

#include "dxtrade/types/debug.hpp"
#include "dxtrade/types/message_decoding.hpp"
#include "json/writer.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade::types {
namespace {

constexpr std::int64_t kNowMs = 1704164645000;
std::int64_t fixed_now() {
    return kNowMs;
}

constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Mixes upper and lower case hex digits, both of which are accepted in a tracking id.
constexpr std::string_view kOtherId = "ABCDEF01-2345-6789-abcd-ef0123456789";

// The message each envelope text decodes to on its own.
std::vector<DxTradeMessage> messages_of(const std::vector<std::string_view>& envelopes) {
    std::vector<DxTradeMessage> messages;
    for (std::string_view text : envelopes) {
        // The result of read_envelope is dereferenced unchecked, so the expected texts in a case
        // must be valid envelopes.
        messages.push_back(into_message(*read_envelope(text), fixed_now));
    }
    return messages;
}

struct FrameCase {
    std::string frame;
    std::optional<std::string_view> tracking_id;
    std::vector<std::string_view> envelopes;  // what the frame's messages decode from
};

// Uses the same fixed clock on both sides, so a message that records the time of receipt still
// compares equal.
void expect_frames(const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        const AtmosphereFrame parsed = parse_atmosphere_frame(c.frame, fixed_now);
        EXPECT_EQ(parsed.tracking_id, c.tracking_id) << c.frame;
        EXPECT_EQ(parsed.messages, messages_of(c.envelopes)) << c.frame;
    }
}

TEST(AtmosphereFrame, SkipsSeparatorsAndPrefixesAndTakesTheFirstTrackingId) {
    // Has the length of a tracking id but no hyphens, so it must be passed over as a number and
    // the real id after it taken.
    const std::string thirty_six_digits(36, '7');
    // An envelope may be an object or an array read by position as type, account id and body, so
    // ["X"] equals {"type":"X"}. An id with a g or an underscore in it is no id. A missing type, a
    // repeated body or trailing text such as 5 costs that envelope alone, while trailing spaces
    // and tabs are allowed.
    expect_frames({
        {"", std::nullopt, {}},
        {"|||", std::nullopt, {}},
        {R"(12|{"type":"X"})", std::nullopt, {R"({"type":"X"})"}},
        {R"(|["X"]|)", std::nullopt, {R"({"type":"X"})"}},
        {"[]", std::nullopt, {}},
        {std::string(kId) + "|" + std::string(kOtherId) + R"(|{"type":"A"})",
         kId,
         {R"({"type":"A"})"}},
        {std::string(kOtherId) + "|" + std::string(kId), kOtherId, {}},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt, {}},
        {"0f8fad5b_d9cb-469f-a165-70867728950e", std::nullopt, {}},
        {thirty_six_digits + "|" + std::string(kId), kId, {}},
        {"0012", std::nullopt, {}},
        {"12 ", std::nullopt, {}},
        {R"({"body":1}|{"type":"X","body":1,"body":2}|{"type":"Y"})",
         std::nullopt,
         {R"({"type":"Y"})"}},
        {R"({"type":"X"} 5)", std::nullopt, {}},
        {"{\"type\":\"X\"} \t", std::nullopt, {R"({"type":"X"})"}},
        {R"(5|{"type":"A","accountId":1}|7|["B",null,[1]])",
         std::nullopt,
         {R"({"type":"A","accountId":1})", R"(["B",null,[1]])"}},
    });
}

// A "|" inside a JSON string and length prefixes that follow an envelope directly would each cost
// a message if the frame were simply split at every "|".
TEST(AtmosphereFrame, ReadsEveryMessageOfBatchedFramesAndBarsInsideStrings) {
    const std::string first = R"({"type":"MESSAGE","body":[{"text":"a|b"}]})";
    const std::string second = R"({"type":"ORDERS","body":[]})";
    // Digits right after a closed envelope count as the next length prefix if a bar or the end of
    // the frame follows. The number is not used to cut the text: 3 stands before ["Y"], which has
    // five characters, and the message is still read. In the last case the leading space makes the
    // part split at the bar inside its string, and neither half is valid.
    expect_frames({
        {R"({"type":"X","body":{"reason":"No | funds"}})",
         std::nullopt,
         {R"({"type":"X","body":{"reason":"No | funds"}})"}},
        {R"({"type":"X","body":"\"|\\|"})", std::nullopt, {R"({"type":"X","body":"\"|\\|"})"}},
        {"44|" + first + "27|" + second, std::nullopt, {first, second}},
        {std::string(kId) + "|44|" + first + "27|" + second + "|", kId, {first, second}},
        {"44|" + first + "27", std::nullopt, {first}},
        {R"(["X",null,"|"]3|["Y"])", std::nullopt, {R"(["X",null,"|"])", R"(["Y"])"}},
        // What follows an envelope directly and is not a length prefix is still trailing text.
        {R"({"type":"X"}27a|{"type":"Y"})", std::nullopt, {R"({"type":"Y"})"}},
        {R"({"type":"X"}{"type":"Z"}|{"type":"Y"})", std::nullopt, {R"({"type":"Y"})"}},
        // An envelope that never closes costs only itself.
        {R"({"type":"A"|{"type":"B"})", std::nullopt, {R"({"type":"B"})"}},
        {R"({"type":"A|{"type":"B"})", std::nullopt, {R"({"type":"B"})"}},
        // A part that begins with white space is split as before.
        {R"( {"type":"a|b"})", std::nullopt, {}},
    });
}

// Decoding never fails: an envelope whose body does not read is still a message.
TEST(AtmosphereFrame, EnvelopesWithBadBodiesBecomeUnhandledMessages) {
    // The body is valid JSON but an object where ORDERS needs a list, so the type is kept and the
    // body is not decoded.
    const AtmosphereFrame parsed =
        parse_atmosphere_frame(R"(9|{"type":"ORDERS","body":{"not":"a list"}})", fixed_now);
    // An assertion that stops the test, because the next line indexes the first message.
    ASSERT_EQ(parsed.messages.size(), 1u);
    const auto* unhandled = std::get_if<DxTradeMessage::Unhandled>(&parsed.messages[0].value);
    ASSERT_NE(unhandled, nullptr);
    EXPECT_EQ(unhandled->message_type, "ORDERS");
}

// However wide the body that does not read, the message carries it whole, as it arrived.
TEST(AtmosphereFrame, AWideBodyThatDoesNotReadIsCarriedWhole) {
    // Builds a list of 100,000 elements: a 0, then strings at odd and empty objects at even
    // positions. None of it has white space, so the compact text written back can be compared with
    // the input character by character.
    std::string body = "[0";
    for (int n = 1; n < 100'000; ++n) {
        body += n % 2 ? ",\"x\"" : ",{}";
    }
    body += "]";
    const std::string envelope = R"({"type":"QUOTE","body":)" + body + "}";
    const AtmosphereFrame parsed =
        parse_atmosphere_frame(std::to_string(envelope.size()) + "|" + envelope, fixed_now);
    ASSERT_EQ(parsed.messages.size(), 1u);
    const auto* unhandled = std::get_if<DxTradeMessage::Unhandled>(&parsed.messages[0].value);
    ASSERT_NE(unhandled, nullptr);
    EXPECT_EQ(unhandled->message_type, "QUOTE");
    EXPECT_EQ(json::to_text(unhandled->body), body);
}

TEST(AtmosphereFrame, PrintsNothingWithoutDebugging) {
    test_support::StderrCapture capture;
    // Holds a part that is no JSON, an envelope with a numeric type, a good envelope and an empty
    // array, so several kinds of debug line would have a chance to appear.
    parse_atmosphere_frame(R"(x|{"type":5}|{"type":"X"}|[])", fixed_now);
    EXPECT_EQ(capture.text(), "");
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Pins the exact debug text. Counts and cuts go by characters, not bytes, so a two-byte é is never
// split in half.
TEST(AtmosphereFrameDebugLines, NamesEachPartAndCutsByCharacters) {
    if (!debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        std::string frame;
        std::string printed;
    };
    // The account id is printed as JSON: quoted text, a bare number, or null if absent. A non-JSON
    // part is cut at 200 characters, so 250 é report their full count but show 200. A raw envelope
    // is cut at 300: the opening {"body":" takes 9 characters, which leaves room for 291 é.
    const Case cases[] = {
        {R"({"type":"A","accountId":"X-1"}|["B",7])",
         "[ws] Got message type=A accountId=\"X-1\"\n[ws] Got message type=B accountId=7\n"},
        {R"({"type":"A"})", "[ws] Got message type=A accountId=null\n"},
        {R"({"body":1})",
         "[ws] Failed to parse envelope: missing field `type` | raw: {\"body\":1}\n"},
        {R"({"type":"X","body":1,"body":2})",
         "[ws] Failed to parse envelope: duplicate field `body` | raw: "
         "{\"type\":\"X\",\"body\":1,\"body\":2}\n"},
        {"[]", "[ws] Non-JSON frame part (2 chars): []\n"},
        {"12 ", "[ws] Non-JSON frame part (3 chars): 12 \n"},
        {repeat(e_acute, 250),
         "[ws] Non-JSON frame part (250 chars): " + repeat(e_acute, 200) + "\n"},
        {R"({"body":")" + repeat(e_acute, 400) + R"("})",
         "[ws] Failed to parse envelope: missing field `type` | raw: {\"body\":\"" +
             repeat(e_acute, 291) + "\n"},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so the text compared belongs to one frame.
        test_support::StderrCapture capture;
        parse_atmosphere_frame(c.frame, fixed_now);
        EXPECT_EQ(capture.text(), c.printed) << c.frame;
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
