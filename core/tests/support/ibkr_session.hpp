// What the Interactive Brokers adapter's tests share: a configuration aimed at a fake gateway,
// waits short enough for tests (but with wide margins where a slow machine would otherwise
// fail), and a free port where nothing listens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// "127.0.0.1:{port}" of a port that was free a moment ago: connecting there is refused.
std::string refused_address();

}  // namespace velmora::test_support
