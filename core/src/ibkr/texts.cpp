/*
 * Builds the error messages, answers and log lines of the session from fixed patterns. The
 * functions keep no state; except for connection_hint, each returns a new string that owns its
 * text, so the views passed in need to live only for the call. Messages from the client or the
 * gateway are put in as they stand, apart from the reason of a rejected order, which is escaped.
 * The log line builders write nothing themselves and add no line break at the end.
 */
#include "ibkr/texts.hpp"

#include <fmt/format.h>

#include "types/debug_form.hpp"

namespace velmora::ibkr::texts {

// Tries the texts in order and takes the first hit, so a message holding both "connection reset"
// and "No connection" gets the first hint. The search is case-sensitive: the texts must be spelled
// just as the client writes them. The view returned points at a literal, so it stays valid after
// the message is gone.
std::string_view connection_hint(std::string_view message) {
    // The client's texts for a gateway that closed or reset the socket during the handshake,
    // which is how TWS turns away a client id in use.
    if (message.find("fill whole buffer") != std::string_view::npos ||
        message.find("connection reset") != std::string_view::npos) {
        // Begins with a space and a dash because connect_failure sets the hint directly behind the
        // message.
        return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or "
               "handshake failed). Check that TWS is running and API connections are enabled.";
    }
    // Reached only when neither handshake text matched. These texts mean that no connection came
    // about at all, so the hint does not mention the client id.
    if (message.find("Connection refused") != std::string_view::npos ||
        message.find("No connection") != std::string_view::npos) {
        return " \u2014 is TWS/Gateway running and accepting API connections?";
    }
    // An unknown cause gets no hint, and connect_failure then ends with the client's own message.
    return "";
}

std::string connect_failure(std::string_view address, std::int32_t client_id,
                            std::string_view message) {
    // With client_id 7 and the message "Connection refused" the text ends in "(client_id=7):
    // Connection refused", followed by the hint that asks whether TWS/Gateway is running.
    return fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address,
                       client_id, message, connection_hint(message));
}

std::string managed_accounts_failure(std::string_view message) {
    return fmt::format("Failed to get managed accounts: {}", message);
}

std::string order_stream_failure(std::string_view message) {
    return fmt::format("Failed to start order update stream: {}", message);
}

std::string pnl_stream_failure(std::string_view message) {
    return fmt::format("Failed to start P&L stream: {}", message);
}

std::string positions_fetch_failure(std::string_view message) {
    return fmt::format("Failed to fetch positions: {}", message);
}

std::string open_orders_fetch_failure(std::string_view message) {
    return fmt::format("Failed to fetch open orders: {}", message);
}

std::string unsupported_order_type(std::string_view order_type) {
    return fmt::format("Unsupported order type: {}", order_type);
}

std::string place_order_failure(std::string_view message) {
    return fmt::format("Failed to place order: {}", message);
}

std::string invalid_order_id(std::string_view order_id) {
    return fmt::format("Invalid order ID: {}", order_id);
}

std::string cancel_failure(std::string_view message) {
    return fmt::format("Failed to cancel order: {}", message);
}

std::string order_of_other_account(std::int32_t order_id, std::string_view order_account,
                                   std::string_view current_account) {
    return fmt::format("order {} belongs to account {}, not to the current account {}", order_id,
                       order_account, current_account);
}

std::string close_position_refused(std::string_view symbol) {
    return fmt::format("Use close_symbol_position for {} instead", symbol);
}

std::string symbol_search_failure(std::string_view message) {
    return fmt::format("Symbol search failed: {}", message);
}

std::string contract_details_failure(std::string_view message) {
    return fmt::format("Contract details failed: {}", message);
}

std::string no_contract_found(std::string_view symbol) {
    return fmt::format("No contract found for {}", symbol);
}

std::string order_submitted(std::int32_t order_id) {
    return fmt::format("Order {} submitted", order_id);
}

std::string order_cancelled(std::int32_t order_id) {
    return fmt::format("Order {} cancelled", order_id);
}

std::string connecting_line(std::string_view address, std::int32_t client_id) {
    return fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id);
}

std::string connected_line(int server_version) {
    return fmt::format("[ibkr] connected successfully (server_version={})", server_version);
}

std::string positions_fetch_failed_line(std::string_view message) {
    return fmt::format("[ibkr] failed to fetch positions: {}", message);
}

std::string open_orders_fetch_failed_line(std::string_view message) {
    return fmt::format("[ibkr] failed to fetch open orders: {}", message);
}

std::string order_rejected_line(std::string_view order_id, std::string_view reason) {
    std::string line = fmt::format("[ibkr] order {} rejected: ", order_id);
    // Appends the quoted reason to the line in place. A line break inside the gateway's text
    // therefore cannot split the log line in two.
    velmora::types::append_debug(line, reason);
    return line;
}

std::string pnl_follow_failed_line(std::string_view account, std::string_view message) {
    return fmt::format("[ibkr] could not follow the P&L of {}: {}", account, message);
}

std::string pnl_refused_line(std::string_view account, std::int32_t code,
                             std::string_view message) {
    return fmt::format("[ibkr] the gateway refused the P&L of {}: error {}: {}", account, code,
                       message);
}

std::string thread_start_failed_line(std::string_view stream, std::string_view message) {
    return fmt::format("[ibkr] could not start the {} thread: {}", stream, message);
}

}  // namespace velmora::ibkr::texts
