// Finds an order rejection in the body of a "MESSAGE" push: the platform's message log, of which
// only rejected orders of the trade log matter here. Pure; any thread.
#pragma once

#include <optional>

#include "dxtrade/types/message.hpp"
#include "json/value.hpp"

namespace velmora::dxtrade::types {

// The first trade-log entry of `body` whose order status is "REJECTED" and which gives a reason
// (the order code and symbol may be ""); none when `body` is no array or holds no such entry.
std::optional<DxTradeMessage::OrderRejected> find_order_rejection(const json::Value& body);

}  // namespace velmora::dxtrade::types
