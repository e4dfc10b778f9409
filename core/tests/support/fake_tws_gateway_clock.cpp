/*
 * Time here is an atomic tick count that only advance() moves. Waiting code polls it in short
 * real-time slices and records each wait, and the test blocks on those records to learn how far
 * that code has got.
 */
#include "support/fake_tws_gateway_clock.hpp"

namespace velmora::testing {

ManualTwsClock::time_point ManualTwsClock::now() const {
    return time_point(time_point::duration(ticks_.load()));
}

void ManualTwsClock::wait_until(std::unique_lock<std::mutex>& lock,
                                std::condition_variable& changed, time_point deadline) const {
    {
        std::lock_guard waits(waits_mutex_);
        ++waits_begun_;
        // Deadlines are never erased, so waited_for() also succeeds for a wait that began before
        // it was called.
        deadlines_waited_for_.insert(deadline);
    }
    waits_changed_.notify_all();
    if (now() < deadline) {
        // advance() does not notify `changed`, so this bound is what reveals a new time; the
        // caller must recheck its deadline after returning.
        changed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void ManualTwsClock::advance(std::chrono::milliseconds by) {
    ticks_.fetch_add(std::chrono::duration_cast<time_point::duration>(by).count());
}

bool ManualTwsClock::settled() const {
    // The first wait begun after this call may have looked at the time before the advance; the
    // one after it has looked since.
    std::unique_lock waits(waits_mutex_);
    // With 7 waits begun, this holds until the 9th.
    const std::uint64_t looked = waits_begun_ + 2;
    return waits_changed_.wait_for(waits, std::chrono::seconds(60),
                                   [&] { return waits_begun_ >= looked; });
}

bool ManualTwsClock::waited_for(time_point deadline) const {
    std::unique_lock waits(waits_mutex_);
    return waits_changed_.wait_for(waits, std::chrono::seconds(60),
                                   [&] { return deadlines_waited_for_.contains(deadline); });
}

}  // namespace velmora::testing
