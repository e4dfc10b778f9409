/*
 * Feeds 5000 random frames to the Atmosphere frame parser and checks properties that must hold for
 * whatever text arrives. Each frame is parsed twice with the same fixed clock; both results must
 * be equal, and a tracking id, if found, must have 36 characters. No particular messages are
 * expected, since the frames have no known right answer.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "dxtrade/types/atmosphere_frame.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade::types {
namespace {

// A constant clock, because a real one could advance between the two parses and make equal frames
// decode differently.
std::int64_t fixed_now() {
    return 1704164645000;
}

// Pieces of real frames, so that random frames reach deep into the envelope and body readers
// rather than failing at the first byte.
constexpr auto kPieces = std::to_array<std::string_view>({
    "{",
    "}",
    "[",
    "]",
    "\"",
    "|",
    ":",
    ",",
    "\\",
    " ",
    "12",
    "0",
    "-1",
    "1.5e3",
    "null",
    "true",
    "\"type\"",
    "\"body\"",
    "\"accountId\"",
    "\"ORDERS\"",
    "\"QUOTE\"",
    "\"LADDER\"",
    "\"MESSAGE\"",
    "\"ACCOUNTS\"",
    "\"SHORT_LOCATE_ORDER\"",
    "\"TIME_AND_SALE\"",
    "\"symbol\"",
    "\"orderId\"",
    "\"quantity\"",
    "\"instruments\"",
    "\"orderBookSymbol\"",
    "\"modelFilter\"",
    "\"bids\"",
    "\"list\"",
    "\"TRADE_LOG\"",
    "\"parametersTO\"",
    "\"orderStatus\"",
    "\"REJECTED\"",
    "\"rejectReason\"",
    "\"settings\"",
    "0f8fad5b-d9cb-469f-a165-70867728950e",
    "\xC3\xA9",
    "\xFF",
    "\\u00e9",
    "\\ud800",
});

// Joins 0 to 64 random parts, so the empty frame occurs too. About one frame in four is made of
// raw bytes, often invalid UTF-8; the others are built from the pieces above.
std::string random_frame(std::mt19937& random) {
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    const bool raw_bytes = random() % 4 == 0;
    std::string frame;
    for (int i = length(random); i > 0; --i) {
        if (raw_bytes) {
            frame += static_cast<char>(byte(random));
        } else {
            frame += kPieces[piece(random)];
        }
    }
    return frame;
}

TEST(AtmosphereFrameRandom, AnyTextGivesAResultAndTheSameOneEachTime) {
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // failing frame can be reproduced.
    std::mt19937 random(20240102);
    for (int round = 0; round < 5000; ++round) {
        const std::string frame = random_frame(random);
        // Optionals let the results be assigned inside the capture's block and compared after it
        // has ended.
        std::optional<AtmosphereFrame> first;
        std::optional<AtmosphereFrame> second;
        {
            test_support::StderrCapture quiet;  // rejections found by chance print a line
            first = parse_atmosphere_frame(frame, fixed_now);
            second = parse_atmosphere_frame(frame, fixed_now);
        }
        if (first->tracking_id) {
            ASSERT_EQ(first->tracking_id->size(), 36u) << frame;
        }
        ASSERT_EQ(first, second) << frame;
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
