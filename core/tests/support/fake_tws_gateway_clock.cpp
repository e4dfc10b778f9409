#include "support/fake_tws_gateway_clock.hpp"

namespace velmora::testing {

ManualTwsClock::time_point ManualTwsClock::now() const {
    return time_point(time_point::duration(ticks_.load()));
}

void ManualTwsClock::wait_until(std::unique_lock<std::mutex>& lock,
                                std::condition_variable& changed, time_point deadline) const {
    if (now() < deadline) {
        changed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void ManualTwsClock::advance(std::chrono::milliseconds by) {
    ticks_.fetch_add(std::chrono::duration_cast<time_point::duration>(by).count());
}

}  // namespace velmora::testing
