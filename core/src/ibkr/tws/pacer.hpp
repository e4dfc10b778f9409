// The pacing of one kind of request the gateway rate-limits (matching symbols: at most one a
// second). A request that comes too soon waits for its turn; while it waits, a newer request of
// the kind takes its place, and the one it replaced gives up unsent: the user typed on, and only
// the newest lookup is worth the gateway's second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ibkr/tws/clock.hpp"

namespace velmora::ibkr::tws::detail {

class Pacer {
  public:
    Pacer(std::shared_ptr<const Clock> clock, std::chrono::milliseconds spacing)
        : clock_(std::move(clock)), spacing_(spacing) {}

    enum class Turn { Go, Superseded, Closed };
    // Waits until `spacing` has passed since the last request went (at once for the first) and
    // answers Go, counting the request as sent now; Superseded when a newer request came first,
    // Closed once the connection has ended. The wait is at most `spacing` by the clock.
    Turn wait_turn();
    void close();

  private:
    std::shared_ptr<const Clock> clock_;
    const std::chrono::milliseconds spacing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> last_sent_;
    std::uint64_t newest_ = 0;  // the ticket of the newest request that asked for a turn
    bool closed_ = false;
};

}  // namespace velmora::ibkr::tws::detail
