// The orders of a session as the order stream knows them. The page's order list of an account is
// replaced whole by every Orders event, so each update must carry every order of the account, not
// only the one that changed. Seeded from the open orders read at connect, then kept up to date by
// the open-order and order-status messages and the order notices of the stream. One thread (the
// order stream), or one call (a fetch of the open orders).
//
// Order ids are unique only per client and every order entered in TWS carries id 0, so each order
// is kept by its permanent id once known, else by its client id and order id; every order keeps
// its own row, its own status and its own key (Order::order_chain_id, see types::order_key).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/broker_event.hpp"
#include "ibkr/types/order.hpp"
#include "ibkr/types/order_identity.hpp"

namespace velmora::ibkr::stream {

// One open order as a snapshot of the open orders delivered it, with the status that had arrived
// before it (if any).
struct OpenOrderEntry {
    tws::OpenOrder open_order;
    std::optional<tws::OrderStatus> status;
};

// The order this client sent under an order id; none for an id it did not place.
using PlacedLookup = std::function<std::optional<types::PlacedOrder>(std::int32_t order_id)>;

// What a notice about one of this client's orders changed.
struct NoticeEffect {
    // The gateway refused the order: the reason for the page, and the account of the order.
    std::optional<broker_event::OrderRejection> rejection;
    std::string account;
    // The order's row was added or its status changed: the lists must be sent again.
    bool list_changed = false;

    friend bool operator==(const NoticeEffect&, const NoticeEffect&) = default;
};

class SessionOrders {
  public:
    // `own_client_id` is the client of this session: notices concern its orders only, and only
    // its orders are cancelled by their bare id. `placed` finds the orders it sent, so that a
    // refusal that comes before the gateway's first OPEN_ORDER still shows the order.
    explicit SessionOrders(std::int32_t own_client_id, PlacedLookup placed = {},
                           const std::vector<OpenOrderEntry>& initial = {});

    // Keeps the status. True when it changed an order of the lists: a known order, or one this
    // client placed that is dead (Inactive, Cancelled) before its first open order, which is
    // shown as REJECTED. Any other status waits for its open order and changes nothing yet.
    bool on_status(const tws::OrderStatus& status);
    // Keeps the open order and converts it with the status kept for it, if any.
    void on_open_order(const tws::OpenOrder& open_order);
    // A notice for one of this client's order ids. A failure is kept as the order's reject
    // reason, so that every later list shows it; for an order placed but not yet reported it
    // adds the order as REJECTED. A 202 marks the order cancelled. Warnings and the refusals of
    // a cancel change nothing.
    NoticeEffect on_notice(const tws::Notice& notice);

    // The orders of `account`, in the order the session first showed them.
    std::vector<Order> orders_of(std::string_view account) const;

  private:
    struct Tracked {
        types::OrderIdentity identity;
        std::optional<tws::OpenOrder> open_order;
        std::optional<tws::OrderStatus> status;
        std::optional<types::PlacedOrder> placed;
        std::optional<std::string> rejection;
        bool cancel_confirmed = false;
        std::optional<Order> shown;  // the order as the lists carry it, once it is in them
    };

    // The index of the order a message is about, added when none is known yet.
    std::size_t track(const types::OrderIdentity& identity);
    // The index of one of this client's orders, with what it sent taken in; none when the
    // session knows nothing of the id and the client did not place it.
    std::optional<std::size_t> own_order(std::int32_t order_id);
    // Converts the order again; adds it to the lists the first time it can be shown.
    void refresh(std::size_t index);
    std::optional<Order> convert(const Tracked& order) const;

    std::int32_t own_client_id_;
    PlacedLookup placed_;
    std::vector<Tracked> orders_;  // only grows: an order is updated in place
    std::vector<std::size_t> shown_;
    std::map<std::int64_t, std::size_t> by_perm_id_;
    // The latest order of each (client id, order id).
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> by_client_order_;
};

}  // namespace velmora::ibkr::stream
