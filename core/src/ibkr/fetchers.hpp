// One snapshot each of the gateway's account figures, positions and open orders, turned into the
// broker-neutral records. Each fetcher blocks its caller until the gateway's list is complete
// (or the client's limit for it has passed) and keeps no state; callers on any thread, each with
// its own reference to the client.
//
// A list that did not arrive whole is a failure, never a shorter list: an empty or partial list
// would replace the positions or orders on the page while the gateway is failing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "ibkr/stream/session_orders.hpp"
#include "ibkr/tws/client.hpp"
#include "types/records.hpp"

namespace velmora::ibkr {

// The figures of `account` from an account summary of every account of the login; none when
// the request fails, the rows end before the end marker, or no row of the account holds a
// number.
std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client,
                                                    std::string_view account);

// The open positions of `account`, in the gateway's order. On failure writes
// "[ibkr] failed to fetch positions: ..." and answers Error::Config.
Result<std::vector<Position>> fetch_positions(tws::TwsClient& client, std::string_view account);

// The open orders of every account of the login, each with the status that arrived before it.
// On failure writes "[ibkr] failed to fetch open orders: ..." and answers Error::Config.
Result<std::vector<stream::OpenOrderEntry>> fetch_open_order_entries(tws::TwsClient& client);

// The open orders of `account` converted, in the order they arrived: the orders of the other
// accounts of the login are never shown beside them.
Result<std::vector<Order>> fetch_open_orders(tws::TwsClient& client, std::string_view account);
// The conversion of fetch_open_orders, for callers that keep the entries too: each order keyed
// as the order stream keys it, for the client `own_client_id`.
std::vector<Order> orders_of(const std::vector<stream::OpenOrderEntry>& entries,
                             std::int32_t own_client_id, std::string_view account);

}  // namespace velmora::ibkr
