// Every wait of an Interactive Brokers session in one record: the TWS connection's limits and the
// stream threads' sleeps. The defaults are the working values; tests shorten them. A plain value,
// copied into whatever needs it.
#pragma once

#include <chrono>

#include "ibkr/tws/timings.hpp"

namespace velmora::ibkr {

struct Timings {
    using ms = std::chrono::milliseconds;

    // The limits of every request to the gateway.
    tws::Timings client;
    // Positions are polled after this many sleeps of poll_sleep each; the shutdown flag is
    // looked at before each sleep, so a disconnect is seen within one sleep.
    int poll_sleeps = 10;
    ms poll_sleep{1'000};
    // The order stream's pause when no order update is waiting.
    ms idle_sleep{100};
    // How long the P&L thread waits for an update before it looks whether the account was
    // switched, so that it follows the new account.
    ms pnl_account_check{1'000};
    // How often the gateway-link thread looks at the shutdown flag while no change comes.
    ms link_check{1'000};
};

}  // namespace velmora::ibkr
