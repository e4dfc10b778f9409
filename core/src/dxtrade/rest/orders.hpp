// The order operations of a DXtrade session: placing an order (after a pre-check the platform
// only reports on), cancelling one, closing a position and asking for the order history. Each
// blocks on its requests; the resulting order states arrive later on the push channel. Called
// by DxTradeHandle from any worker thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "broker/broker_handle.hpp"
#include "dxtrade/handle.hpp"

namespace velmora::dxtrade::rest {

// POSTs the order body to the pre-check and then, whatever the pre-check said, to the order
// endpoint; answers the order reply's text. Always prints its four "[order]" lines.
Result<std::string> place_order(const DxTradeHandle& session, const OrderRequest& order);

// DELETEs the order chain of `account_id` (not the session's own); answers the reply text.
Result<std::string> cancel_order(const DxTradeHandle& session, std::string_view account_id,
                                 std::string_view order_chain_id);

// POSTs a close of the position on the session's account; answers the reply text.
Result<std::string> close_position(const DxTradeHandle& session, std::string_view position_code,
                                   std::string_view symbol);

// Asks for the orders between two epoch-millisecond instants. Best effort: a failure is only
// printed with debug output on.
void request_order_history(const DxTradeHandle& session, std::int64_t from, std::int64_t to);

}  // namespace velmora::dxtrade::rest
