/*
 * Checks the condition on the calling thread, first at once and then about every 5 ms, so one that
 * already holds succeeds even with a zero deadline.
 */
#include "support/eventually.hpp"

#include <thread>

namespace velmora::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace velmora::test
