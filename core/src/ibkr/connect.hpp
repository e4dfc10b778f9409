// Opening an Interactive Brokers session: the TWS connection with this process's next client id,
// the account to trade, the live-account guard, the initial session state (accounts, positions,
// open orders, figures) and the two subscriptions the stream threads read. Blocks the calling
// thread while the gateway answers; run it on a worker thread.
#pragma once

#include <string>
#include <string_view>

#include "broker/broker_session.hpp"
#include "config/config.hpp"
#include "error.hpp"
#include "ibkr/timings.hpp"

namespace velmora::ibkr {

// Where and as which client connect goes when the configuration does not say.
inline constexpr std::string_view kDefaultGatewayAddress = "127.0.0.1:4002";
inline constexpr std::int32_t kDefaultClientId = 2001;

// The gateway address connect uses: the configured one, or the default.
std::string gateway_address(const config::Config& config);

// Connects with the working timings.
Result<BrokerSession> connect(const config::Config& config);
// The same with the waits of `timings`.
Result<BrokerSession> connect(const config::Config& config, const Timings& timings);

}  // namespace velmora::ibkr
