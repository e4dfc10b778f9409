// When the order log's writer tries again after a failed write, and whether a write ends an
// outage or begins one: the pause doubles with each failure in a row, up to the longest, so a
// database that stays unwritable costs little, and one that comes back is used soon. Pure value;
// the writer thread owns it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

#include "order_log/order_logger.hpp"

namespace velmora::gui {

class RetryPause {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RetryPause(const OrderLogTimings& timings)
        : first_(timings.first_retry), longest_(timings.longest_retry) {}

    // The earliest moment for the next write: now, unless a failure asks for a pause.
    Clock::time_point next_attempt() const { return next_attempt_; }
    bool failing() const { return failures_ > 0; }

    // Counts a failed write at `now`; true when it is the first of an outage.
    bool fail(Clock::time_point now) {
        const auto pause = failures_ == 0 ? first_ : std::min(longest_, pause_ * 2);
        pause_ = pause;
        next_attempt_ = now + pause;
        return ++failures_ == 1;
    }

    // Counts a write that went through; answers the failures of the outage it ends, 0 if none.
    std::size_t succeed() {
        pause_ = std::chrono::milliseconds{0};
        next_attempt_ = {};
        return std::exchange(failures_, 0);
    }

  private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds pause_{0};
    Clock::time_point next_attempt_{};
    std::size_t failures_ = 0;
};

}  // namespace velmora::gui
