// The time the client's own schedules keep: when the liveness probe is due and when the next
// request of a kind the gateway paces may go. The steady clock in the application; a test hands
// in a clock it moves by hand, so a schedule's bound is crossed exactly when the test says and not
// when a loaded machine happens to get there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmora::ibkr::tws {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Blocks on `changed`, whose mutex `lock` holds, until it is notified or `deadline` has come
    // by this clock. It may return sooner: callers look at their condition and the time again.
    virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                            time_point deadline) const = 0;
};

// std::chrono::steady_clock as a Clock; one shared instance.
const std::shared_ptr<const Clock>& steady_clock();

}  // namespace velmora::ibkr::tws
