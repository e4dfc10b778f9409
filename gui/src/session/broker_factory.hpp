// The broker factory: the one place that knows the broker adapters. It opens a session with the
// adapter the configuration's broker_type names; everything else sees only the broker contract.
// Blocks for as long as the broker's login takes; any thread, no GuiState lock held.
#pragma once

#include "broker/broker_session.hpp"
#include "config/config.hpp"
#include "error.hpp"

namespace velmora::gui::session {

// A session with DXtrade (the default) or Interactive Brokers (TWS or IB Gateway), or the
// adapter's error.
Result<BrokerSession> connect_configured_broker(const config::Config& config);

}  // namespace velmora::gui::session
