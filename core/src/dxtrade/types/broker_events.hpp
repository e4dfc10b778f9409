// Turns decoded DXtrade push messages into the broker-neutral events of the broker contract, and
// the platform's account record into the core Account. Pure apart from one debug line for
// unhandled messages; any thread (the connecting job during the snapshot, the stream thread after).
#pragma once

#include <vector>

#include "broker/broker_event.hpp"
#include "dxtrade/types/message.hpp"
#include "dxtrade/types/wire_records.hpp"

namespace velmora::dxtrade::types {

// The platform's account as an Account; its id as text ("" for null). Never fails.
Account into_normalized(DxTradeAccount account);

// The events of one message in order, possibly none; takes over the message's lists and texts.
std::vector<BrokerEvent> into_broker_events(DxTradeMessage message);

}  // namespace velmora::dxtrade::types
