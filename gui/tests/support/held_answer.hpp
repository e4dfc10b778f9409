// Test helper: a broker answer held back until the test lets it go, so a test can act while a
// call is under way without any timing guess. The broker's thread calls hold(); the test waits
// for it with wait_held(), does what it wants meanwhile and then calls release(). Any threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::test {

class HeldAnswer {
  public:
    // Called on the broker call's thread: says it has arrived, then waits until released.
    void hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    // Waits until a call is held; false when `deadline` passes first (a hang, not a timing).
    bool wait_held(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [this] { return held_; });
    }

    // Lets the held call, and every later one, go on.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace velmora::test
