// The one debug switch behind every area's debug lines: read once per area, never again.
#include "debug_switch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora {
namespace {

// The order matters: the last test prints the numeric value of each area and expects 0 to 4 in
// this sequence.
constexpr std::array kAreas = {debug::Area::dxtrade_session, debug::Area::push_decoding,
                               debug::Area::push_channel, debug::Area::state, debug::Area::desktop};

TEST(DebugSwitch, AnAreaKeepsItsFirstAnswerWhateverTheVariableLaterHolds) {
    // The first answers are recorded rather than assumed, so the test works whether the process
    // started with the variable set or not.
    std::array<bool, kAreas.size()> first{};
    for (std::size_t i = 0; i < kAreas.size(); ++i) {
        first[i] = debug::enabled(kAreas[i]);
    }
    {
        // Flips the variable against the first answer: it is removed if debugging was on and set
        // to 1 if it was off. An area that read it again would now change its answer.
        const testing::ScopedEnvironment flipped(
            "VELMORA_DEBUG", first[0] ? std::nullopt : std::optional<std::string>("1"));
        for (std::size_t i = 0; i < kAreas.size(); ++i) {
            EXPECT_EQ(debug::enabled(kAreas[i]), first[i]) << i;
        }
    }
}

TEST(DebugSwitch, WhileOffNoLineIsBuiltOrWritten) {
    // ctest starts this test with VELMORA_DEBUG unset, in a process of its own.
    if (debug::enabled(debug::Area::state)) {
        GTEST_SKIP() << "runs without VELMORA_DEBUG";
    }
    const test_support::StderrCapture capture;
    // Set only inside the callable, so it shows whether line_from ran it, which an empty stderr
    // alone would not prove.
    bool built = false;
    debug::line_from(debug::Area::state, [&] {
        built = true;
        return std::string("[state] built");
    });
    debug::line(debug::Area::state, "[state] {}", "formatted");
    EXPECT_FALSE(built);
    EXPECT_EQ(capture.text(), "");
}

TEST(DebugSwitchDebugLines, EveryAreaWritesWholeLinesWhileTheVariableIsSet) {
    // Asks the environment rather than debug::enabled, so a switch that wrongly stays off fails
    // the test instead of skipping it.
    if (std::getenv("VELMORA_DEBUG") == nullptr) {
        GTEST_SKIP() << "runs with VELMORA_DEBUG set";
    }
    const test_support::StderrCapture capture;
    for (const debug::Area area : kAreas) {
        EXPECT_TRUE(debug::enabled(area));
        debug::line(area, "[test] area {}", static_cast<int>(area));
    }
    debug::line_from(debug::Area::state, [] { return std::string("[state] built"); });
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[test] area 0", "[test] area 1", "[test] area 2",
                                        "[test] area 3", "[test] area 4", "[state] built"}));
}

}  // namespace
}  // namespace velmora
