// What the Interactive Brokers adapter's tests share: a configuration aimed at a fake gateway,
// waits short enough for tests (but with wide margins where a slow machine would otherwise
// fail), and a port where nothing listens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "broker/broker_handle.hpp"
#include "config/config.hpp"
#include "ibkr/timings.hpp"

namespace velmora::test_support {

struct IbkrSetup {
    std::optional<std::string> address;
    std::optional<std::int32_t> client_id;
    std::optional<std::string> account;
    bool allow_live = false;
};

config::Config ibkr_config(const IbkrSetup& setup);

// Request limits that no answering gateway misses, and stream sleeps of a few milliseconds.
ibkr::Timings fast_ibkr_timings();

// A day limit order to buy 100 AAPL at 185.5, the order most adapter tests place.
inline OrderRequest limit_buy() {
    return {.symbol = "AAPL",
            .side = "BUY",
            .order_type = "LIMIT",
            .quantity = 100,
            .price = 185.5,
            .tif = "DAY"};
}

// A loopback port held bound but not listening: connecting there is refused while the object
// lives. Holding it keeps the port from anything else that binds one meanwhile, such as the fake of
// a test running beside this one, which a port merely free a moment ago would not.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // "127.0.0.1:{port}"
    const std::string& address() const { return address_; }

  private:
    int socket_ = -1;
    std::string address_;
};

}  // namespace velmora::test_support
