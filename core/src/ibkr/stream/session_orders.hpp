// The orders of a session as the order stream knows them. Seeded from the open orders read at
// connect, then kept up to date by the open-order and order-status messages, the order notices
// and the ends of complete open-orders answers on the stream; each change is handed on once, as the
// order's latest form, so that what the session state receives is proportional to what changed, not
// to the orders of the day. One thread (the order stream), or one call (a fetch of the open
// orders).
//
// Order ids are unique only per client and every order entered in TWS carries id 0, so each order
// is kept by its permanent id once known, else by its client id and order id; every order keeps
// its own row, its own status and its own key (Order::order_chain_id, see types::order_key), the
// key it was first shown under. An order this client did not place carries the reason it cannot
// be cancelled here.
//
// Memory stays bounded over a long day: of the orders that have ended (filled, cancelled,
// rejected) only the latest few are kept, for the late messages that follow an end and for the
// list an account switch shows; the state keeps every order it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::string order_id;  // as the gateway knows it, for the log line
    std::string account;
    // The order's row was added or its status changed.
    bool list_changed = false;

    friend bool operator==(const NoticeEffect&, const NoticeEffect&) = default;
};

// One order as it changed: whose it is, and its row.
struct OrderChange {
    types::OrderIdentity identity;
    Order order;
    bool ended = false;  // filled, cancelled or rejected
};

// How many ended orders the session keeps; enough for every late message of a busy hour.
inline constexpr std::size_t kKeptEndedOrders = 1'000;

class SessionOrders {
  public:
    // `own_client_id` is the client of this session: notices concern its orders only, and only
    // its orders can be cancelled from it. `placed` finds the orders it sent, so that a refusal
    // that comes before the gateway's first OPEN_ORDER still shows the order.
    explicit SessionOrders(std::int32_t own_client_id, PlacedLookup placed = {},
                           const std::vector<OpenOrderEntry>& initial = {},
                           std::size_t kept_ended = kKeptEndedOrders);

    // Keeps the status. True when it changed an order of the lists: a known order, or one this
    // client placed that is dead (Inactive, Cancelled) before its first open order, which is
    // shown as REJECTED. Any other status waits for its open order and changes nothing yet.
    bool on_status(const tws::OrderStatus& status);
    // Keeps the open order and converts it with the status kept for it, if any.
    void on_open_order(const tws::OpenOrder& open_order);
    // A complete open-orders answer ended: every order shown working that it did not list is
    // open no longer and shown so, with the final status texts::kEndedUnreported, until the
    // gateway says anything more of it.
    void on_open_orders_listed(const tws::OpenOrdersListed& listed);
    // A notice for one of this client's order ids. A failure is kept as the order's reject
    // reason, so that every later row shows it; for an order placed but not yet reported it
    // adds the order as REJECTED. A 202 marks the order cancelled. Warnings and the refusals of
    // a cancel change nothing.
    NoticeEffect on_notice(const tws::Notice& notice);

    // The kept orders of `account`, in the order the session first showed them.
    std::vector<Order> orders_of(std::string_view account) const;
    // The orders shown or changed since the last call (of every account), each once in its
    // latest form, in the order they first changed; then lets go of the ended orders beyond
    // the bound.
    std::vector<OrderChange> take_changes();
    // How many orders the session keeps, shown or waiting for their open order.
    std::size_t kept() const { return orders_.size(); }

  private:
    struct Tracked;
    using Slot = std::list<Tracked>::iterator;
    struct Tracked {
        types::OrderIdentity identity;
        std::optional<tws::OpenOrder> open_order;
        std::optional<tws::OrderStatus> status;
        std::optional<types::PlacedOrder> placed;
        std::optional<std::string> rejection;
        bool cancel_confirmed = false;
        bool unreported_end = false;  // left out of a complete open-orders answer
        std::optional<Order> shown;   // the order as the lists carry it, once it is in them
        std::list<Slot>::iterator shown_at;
        bool changed = false;
        bool ended = false;
        std::size_t end_entries = 0;  // its entries in ended_
    };

    // The order a message is about, added when none is known yet.
    Slot track(const types::OrderIdentity& identity);
    // The known order of `identity`; none for an order never seen.
    std::optional<Slot> find(const types::OrderIdentity& identity) const;
    // One of this client's orders, with what it sent taken in; none when the session knows
    // nothing of the id and the client did not place it.
    std::optional<Slot> own_order(std::int32_t order_id);
    // Converts the order again; adds it to the lists the first time it can be shown.
    void refresh(Slot order);
    std::optional<Order> convert(const Tracked& order) const;
    void let_go_of_ended();
    void drop(Slot order);

    std::int32_t own_client_id_;
    PlacedLookup placed_;
    std::size_t kept_ended_;
    std::list<Tracked> orders_;
    std::list<Slot> shown_;  // in the order first shown
    std::vector<Slot> changed_;
    std::deque<Slot> ended_;  // in the order they ended
    std::unordered_map<std::int64_t, Slot> by_perm_id_;
    // The latest order of each (client id, order id).
    std::map<std::pair<std::int32_t, std::int32_t>, Slot> by_client_order_;
};

}  // namespace velmora::ibkr::stream
