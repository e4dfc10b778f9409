#include "dxtrade/types/frame_value_ends.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "dxtrade/types/atmosphere_frame.hpp"
#include "dxtrade/types/envelope.hpp"
#include "dxtrade/types/message_decoding.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade::types {
namespace {

std::int64_t fixed_now() {
    return 1704164645000;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The one-pass tables must give, for every place a part can open a value, what a scan of its
// own from there gives. Frames built of brackets, quotes, escapes and separators reach the cases
// where scans from different places disagree on what is inside a string.
TEST(FrameValueEnds, AgreesWithAScanFromEachPlace) {
    constexpr auto kPieces = std::to_array<std::string_view>(
        {"{", "}", "[", "]", "\"", "\\", "|", "|[", "|{", "\\\"", "a", "1", ":", ","});
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 80);
    for (int round = 0; round < 20000; ++round) {
        std::string frame;
        for (int i = length(random); i > 0; --i) {
            frame += kPieces[piece(random)];
        }
        const FrameValueEnds ends(frame);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const bool opens = frame[i] == '{' || frame[i] == '[';
            if (opens && (i == 0 || frame[i - 1] == '|')) {
                ASSERT_EQ(ends.end_of(i), scan_value_end(frame, i)) << frame << " at " << i;
            }
        }
    }
}

TEST(FrameValueEnds, FindsTheEndsOfNestedAndQuotedValues) {
    struct Case {
        std::string frame;
        std::size_t start;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {R"({"a":[1,{"b":2}]})", 0, 17},
        {R"(5|{"a":"}|]"}|7)", 2, 13},
        {R"({"a":"\"}"}x)", 0, 11},
        {R"([|{"a":1})", 0, std::string_view::npos},
        {R"([|{"a":1})", 2, 9},
        {R"(["|["|])", 0, 7},
        {R"(["|["|])", 3, std::string_view::npos},
        {"[", 0, std::string_view::npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameValueEnds(c.frame).end_of(c.start), c.end) << c.frame << " at " << c.start;
    }
}

// Parts that open a value and never close used to be rescanned to the frame's end each; such a
// frame still yields the envelopes it holds, and the unreadable parts cost only themselves.
TEST(FrameValueEnds, HostileFramesStillGiveTheirEnvelopes) {
    const std::vector<std::string> hostile = {
        repeat("[|", 200'000),
        repeat("{|", 200'000),
        repeat("[\\\"|", 100'000),
        repeat("[\"|", 100'000),
    };
    for (const std::string& filler : hostile) {
        const std::string frame = R"(12|{"type":"A"}|)" + filler + R"(|{"type":"B"})";
        const AtmosphereFrame parsed = [&] {
            test_support::StderrCapture quiet;
            return parse_atmosphere_frame(frame, fixed_now);
        }();
        const std::vector<DxTradeMessage> expected = {
            into_message(*read_envelope(R"({"type":"A"})"), fixed_now),
            into_message(*read_envelope(R"({"type":"B"})"), fixed_now)};
        EXPECT_EQ(parsed.messages, expected) << filler.substr(0, 8);
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
