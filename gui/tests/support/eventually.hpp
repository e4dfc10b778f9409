// Test helper: waits for work on another thread to show its effect, polling a condition.
#pragma once

#include <chrono>
#include <functional>

namespace velmora::test {

// True as soon as `condition` holds; false when `deadline` passes first. The deadline is a
// generous upper bound against hangs, not a speed requirement.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace velmora::test
