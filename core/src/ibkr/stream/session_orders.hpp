// The orders of a session as the order stream knows them. The page's order list of an account is
// replaced whole by every Orders event, so each update must carry every order of the account, not
// only the one that changed. Seeded from the open orders read at connect, then kept up to date by
// the open-order and order-status messages and the order failures of the stream. One thread (the
// order stream).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/types/order.hpp"

namespace velmora::ibkr::stream {

// One open order as a snapshot of the open orders delivered it, with the status that had arrived
// before it (if any).
struct OpenOrderEntry {
    tws::OpenOrder open_order;
    std::optional<tws::OrderStatus> status;
};

class SessionOrders {
  public:
    SessionOrders() = default;
    explicit SessionOrders(const std::vector<OpenOrderEntry>& initial);

    // Keeps the status. True when it changed a known order; a status whose open order has not
    // arrived yet is kept for it and changes nothing yet.
    bool on_status(const tws::OrderStatus& status);
    // Keeps the open order and converts it with the status kept for it, if any.
    void on_open_order(const tws::OpenOrder& open_order);

    // Keeps the gateway's reason for refusing an order, so that every later list shows it. True
    // when the order is known; a reason that comes before its open order waits for it.
    bool on_rejection(std::int32_t order_id, const std::string& reason);

    // The orders of `account`, in the order the session first saw them.
    std::vector<Order> orders_of(std::string_view account) const;
    // The symbol of a known order; none for an id the session has no open order for.
    std::optional<std::string> symbol_of(std::int32_t order_id) const;

  private:
    void convert(const tws::OpenOrder& open_order);

    // Both maps only grow: an entry is replaced by a newer message for the same order.
    std::map<std::int32_t, tws::OpenOrder> open_orders_;
    std::map<std::int32_t, tws::OrderStatus> statuses_;
    std::map<std::int32_t, std::string> rejections_;
    std::map<std::int32_t, Order> converted_;
    std::vector<std::int32_t> first_seen_;
};

}  // namespace velmora::ibkr::stream
