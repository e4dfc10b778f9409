#include "ibkr/texts.hpp"

#include <fmt/format.h>

namespace velmora::ibkr::texts {

std::string_view connection_hint(std::string_view message) {
    // The client's texts for a gateway that closed or reset the socket during the handshake,
    // which is how TWS turns away a client id in use.
    if (message.find("fill whole buffer") != std::string_view::npos ||
        message.find("connection reset") != std::string_view::npos) {
        return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or "
               "handshake failed). Check that TWS is running and API connections are enabled.";
    }
    if (message.find("Connection refused") != std::string_view::npos ||
        message.find("No connection") != std::string_view::npos) {
        return " \u2014 is TWS/Gateway running and accepting API connections?";
    }
    return "";
}

std::string connect_failure(std::string_view address, std::int32_t client_id,
                            std::string_view message) {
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

std::string thread_start_failed_line(std::string_view stream, std::string_view message) {
    return fmt::format("[ibkr] could not start the {} thread: {}", stream, message);
}

}  // namespace velmora::ibkr::texts
