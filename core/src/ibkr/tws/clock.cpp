/*
 * Supplies the client's real clock: the time comes from std::chrono::steady_clock, waits go
 * straight to the condition variable, and one instance, built on first use, is shared by all
 * callers.
 */
#include "ibkr/tws/clock.hpp"

namespace velmora::ibkr::tws {

namespace {

class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                    time_point deadline) const override {
        changed.wait_until(lock, deadline);
    }
};

}  // namespace

const std::shared_ptr<const Clock>& steady_clock() {
    static const std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>();
    return clock;
}

}  // namespace velmora::ibkr::tws
