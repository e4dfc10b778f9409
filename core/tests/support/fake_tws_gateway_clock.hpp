// A clock for the TWS client's schedules (the liveness probe, the pacing of requests) that moves
// only when the test moves it. A test against the fake gateway hands it in with the client's
// Timings and crosses each bound by an advance of its own, so what happens there happens at that
// step and not when a loaded machine gets round to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "ibkr/tws/clock.hpp"

namespace velmora::testing {

class ManualTwsClock final : public ibkr::tws::Clock {
  public:
    static std::shared_ptr<ManualTwsClock> make() { return std::make_shared<ManualTwsClock>(); }

    time_point now() const override;
    // Looks at the time again at least every millisecond of real time, so an advance is seen
    // that soon by whoever waits.
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                    time_point deadline) const override;

    void advance(std::chrono::milliseconds by);
    // Waits until the one schedule that waits on this clock has looked at the time since the
    // latest advance and gone back to waiting: what it does at the new time has been done.
    // False when it did not within a generous safety bound (it has stopped waiting: a failing
    // test, not a timing).
    bool settled() const;
    // Waits until someone has begun to wait on this clock for exactly `deadline` (a request
    // waiting for its turn at that time); false when nobody did within the safety bound.
    bool waited_for(time_point deadline) const;

  private:
    std::atomic<time_point::rep> ticks_{0};
    mutable std::mutex waits_mutex_;
    mutable std::condition_variable waits_changed_;
    mutable std::uint64_t waits_begun_ = 0;
    mutable std::set<time_point> deadlines_waited_for_;
};

}  // namespace velmora::testing
