/*
 * Checks that call_catching runs a job and hands back its result, or turns what the job throws
 * into printable error text.
 */
#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::gui::runtime {
namespace {

TEST(CallCatching, AnswersTheJobsResultOrAJoinErrorForWhatEscapedIt) {
    auto value = call_catching([] { return 42; });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);

    // A void job yields no value to compare, so the counter proves it ran exactly once.
    int calls = 0;
    EXPECT_TRUE(call_catching([&] { ++calls; }));
    EXPECT_EQ(calls, 1);

    auto thrown = call_catching([]() -> int { throw std::runtime_error("broker exploded"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(join_error_text(thrown.error()), "Task join error: task panicked: broker exploded");

    // An int has no what(), so the text stops at "task panicked" with no detail after it.
    auto odd = call_catching([] { throw 7; });
    ASSERT_FALSE(odd);
    EXPECT_EQ(join_error_text(odd.error()), "Task join error: task panicked");
}

}  // namespace
}  // namespace velmora::gui::runtime
