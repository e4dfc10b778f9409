// The fixed texts of the Interactive Brokers adapter: its always-written "[ibkr]" lines on
// standard error and the messages of its errors. One place for each, so that a line found in a
// log leads here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::ibkr::texts {

// --- Errors (each the message of Error::Config) ------------------------------------------------

inline constexpr std::string_view kClientDisconnected = "IBKR client disconnected";
inline constexpr std::string_view kNoManagedAccounts = "No managed accounts returned by TWS";
inline constexpr std::string_view kLimitPriceRequired = "Limit price required for LIMIT orders";
// The gateway lost its own connection to IB (its notice 1100): the session's status while it
// lasts, and why an order is refused meanwhile.
inline constexpr std::string_view kIbLinkLost = "IB gateway lost its connection to IB";
// The status of an order shown working that a complete open-orders answer of the gateway left
// out: it ended (filled, cancelled, expired) without a word, as happens while the gateway's link
// to IB is down. Final: there is nothing left to cancel.
inline constexpr std::string_view kEndedUnreported = "Not open (ended while the link was down)";

// "Failed to connect to TWS/Gateway at {address} (client_id={id}): {message}{hint}", the hint
// chosen from the client's message (see connection_hint).
std::string connect_failure(std::string_view address, std::int32_t client_id,
                            std::string_view message);
// What the connect failure adds to the client's message: a reading of the usual causes, or "".
std::string_view connection_hint(std::string_view message);

std::string managed_accounts_failure(std::string_view message);
std::string order_stream_failure(std::string_view message);
std::string pnl_stream_failure(std::string_view message);
// A positions or open-orders list that did not arrive whole.
std::string positions_fetch_failure(std::string_view message);
std::string open_orders_fetch_failure(std::string_view message);

// The handle's operations.
std::string unsupported_order_type(std::string_view order_type);
std::string place_order_failure(std::string_view message);
std::string invalid_order_id(std::string_view order_id);
std::string cancel_failure(std::string_view message);
std::string close_position_refused(std::string_view symbol);
std::string symbol_search_failure(std::string_view message);
std::string contract_details_failure(std::string_view message);
std::string no_contract_found(std::string_view symbol);
// Why a cancel is not sent, for cancel_failure: the order is another client's or was entered in
// TWS (the gateway lets only the client that placed an order cancel it), or it belongs to another
// account than the current one.
inline constexpr std::string_view kForeignOrder =
    "the order was placed by another client or in TWS, and only there can it be cancelled";
// What the page shows beside such an order instead of a Cancel it could use: an earlier session
// of this application was another client too.
inline constexpr std::string_view kNotCancellableHere =
    "This session cannot cancel this order: it was placed by another client (an earlier session "
    "included) or in TWS, and only there can it be cancelled";
std::string order_of_other_account(std::int32_t order_id, std::string_view order_account,
                                   std::string_view current_account);
// Why a cancel was not confirmed, for cancel_failure: the connection closed, or the gateway
// stayed silent for the client's time limit.
inline constexpr std::string_view kCancelConnectionClosed =
    "the connection closed before the gateway confirmed the cancel";
inline constexpr std::string_view kCancelNotConfirmed =
    "the gateway did not confirm the cancel in time";

// --- What the handle's operations answer on success ------------------------------------------

std::string order_submitted(std::int32_t order_id);
std::string order_cancelled(std::int32_t order_id);

// --- Lines on standard error, written whatever the debug setting ----------------------------

std::string connecting_line(std::string_view address, std::int32_t client_id);
std::string connected_line(int server_version);
std::string positions_fetch_failed_line(std::string_view message);
std::string open_orders_fetch_failed_line(std::string_view message);
// The gateway refused an order: "[ibkr] order {id} rejected: " and its reason, quoted with its
// control characters escaped (the text is the gateway's).
std::string order_rejected_line(std::string_view order_id, std::string_view reason);
// The P&L subscription of the account switched to could not be sent; the P&L thread ends.
std::string pnl_follow_failed_line(std::string_view account, std::string_view message);
// The gateway refused the P&L subscription of `account`; the thread waits for the next switch.
std::string pnl_refused_line(std::string_view account, std::int32_t code, std::string_view message);
// The system refused a stream thread of the session (`stream` names it).
std::string thread_start_failed_line(std::string_view stream, std::string_view message);

inline constexpr std::string_view kPositionPollingExited = "[ibkr] position polling thread exited";
inline constexpr std::string_view kOrderStreamExited = "[ibkr] order stream thread exited";
inline constexpr std::string_view kPnlStreamExited = "[ibkr] P&L stream thread exited";

inline constexpr std::string_view kDisconnectSettingFlag =
    "[ibkr] disconnect: setting shutdown flag";
inline constexpr std::string_view kDisconnectClientDropped =
    "[ibkr] disconnect: client dropped, subscriptions will unblock";
inline constexpr std::string_view kDisconnectClientGone = "[ibkr] disconnect: client already gone";

}  // namespace velmora::ibkr::texts
