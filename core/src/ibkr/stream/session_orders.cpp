/*
 * Merges what the gateway says about an order, in whatever sequence it arrives, into one record
 * per order and turns that record into the row the lists carry. Each handler finds or adds the
 * record through track or own_order, stores the message in it and calls refresh, which rebuilds
 * the row with convert and queues the record if the row differs. take_changes empties that queue
 * and only then trims the oldest ended orders. The indexes, the row list and both queues hold
 * iterators into orders_, which stay valid until drop erases the record, so drop has to clear its
 * index and row entries first.
 */
#include "ibkr/stream/session_orders.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "ibkr/texts.hpp"
#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr::stream {

namespace {

constexpr std::string_view kRejected = "REJECTED";
constexpr std::string_view kCancelled = "CANCELLED";
// Compared with the status of a converted row, not with the gateway's own spellings, which is_dead
// checks. A status convert writes for a finished order has to be listed here, or the order is
// never let go of.
constexpr std::array<std::string_view, 4> kEndStatuses{"FILLED", kCancelled, kRejected,
                                                       texts::kEndedUnreported};

// A status that ends an order which the gateway never reported: it was refused.
bool is_dead(const tws::OrderStatus& status) {
    return status.status == "Inactive" || status.status == "Cancelled" ||
           status.status == "ApiCancelled";
}

bool has_ended(const Order& order) {
    return order.status && std::ranges::find(kEndStatuses, *order.status) != kEndStatuses.end();
}

}  // namespace

SessionOrders::SessionOrders(std::int32_t own_client_id, PlacedLookup placed,
                             const std::vector<OpenOrderEntry>& initial, std::size_t kept_ended)
    : own_client_id_(own_client_id), placed_(std::move(placed)), kept_ended_(kept_ended) {
    for (const OpenOrderEntry& entry : initial) {
        if (entry.status) {
            // Stored ahead of the open order, so that the one conversion below already sees both.
            track(types::identity_of(*entry.status))->status = *entry.status;
        }
        on_open_order(entry.open_order);
    }
    // The state starts from these orders: they are no change.
    for (const Slot& order : changed_) {
        // Flag and queue are cleared together: with the flag left set, refresh would take the
        // order as queued already and its later changes would never be handed on.
        order->changed = false;
    }
    changed_.clear();
}

// Tries the permanent id first, then the client's id pair, since the record may date from before
// its permanent id was known.
std::optional<SessionOrders::Slot> SessionOrders::find(const types::OrderIdentity& identity) const {
    if (identity.perm_id != 0) {
        if (const auto known = by_perm_id_.find(identity.perm_id); known != by_perm_id_.end()) {
            return known->second;
        }
    }
    const auto known = by_client_order_.find({identity.client_id, identity.order_id});
    if (known == by_client_order_.end()) {
        return std::nullopt;
    }
    // The same ids with another permanent id are another order (every order entered in TWS has
    // order id 0).
    const std::int64_t kept = known->second->identity.perm_id;
    // A zero on either side means not known yet and matches. With 77 kept under client 0, order 0,
    // an incoming 88 with the same pair is a different order, while an incoming 0 is taken as 77.
    if (identity.perm_id == 0 || kept == 0 || kept == identity.perm_id) {
        return known->second;
    }
    return std::nullopt;
}

SessionOrders::Slot SessionOrders::track(const types::OrderIdentity& identity) {
    if (const std::optional<Slot> known = find(identity)) {
        types::OrderIdentity& kept = (*known)->identity;
        // The first message with a permanent id completes the record, so that it can still be
        // found once a newer order takes over its id pair.
        if (kept.perm_id == 0 && identity.perm_id != 0) {
            kept.perm_id = identity.perm_id;
            by_perm_id_.emplace(identity.perm_id, *known);
        }
        return *known;
    }
    const Slot order = orders_.insert(orders_.end(), Tracked{.identity = identity});
    // The newest order takes the pair. The one it displaces has a permanent id, else find would
    // have matched it, and stays reachable through by_perm_id_.
    by_client_order_.insert_or_assign({identity.client_id, identity.order_id}, order);
    if (identity.perm_id != 0) {
        by_perm_id_.emplace(identity.perm_id, order);
    }
    return order;
}

std::optional<SessionOrders::Slot> SessionOrders::own_order(std::int32_t order_id) {
    std::optional<types::PlacedOrder> placed;
    if (placed_) {
        placed = placed_(order_id);
    }
    // Checked before track, which would otherwise add a record for an id nobody knows.
    if (!placed && !by_client_order_.contains({own_client_id_, order_id})) {
        return std::nullopt;
    }
    const Slot order = track({own_client_id_, order_id, 0});
    if (placed && !order->placed) {
        order->placed = std::move(placed);
    }
    return order;
}

// The result tells whether the order has a row after this status, also when the row came out the
// same.
bool SessionOrders::on_status(const tws::OrderStatus& status) {
    Slot order = track(types::identity_of(status));
    order->status = status;
    order->unreported_end = false;
    if (!order->shown && !order->open_order && is_dead(status) &&
        types::placed_by(order->identity, own_client_id_)) {
        // Dead before the gateway ever reported it: shown from what was sent.
        order = own_order(status.order_id).value_or(order);
    }
    refresh(order);
    return order->shown.has_value();
}

void SessionOrders::on_open_order(const tws::OpenOrder& open_order) {
    const Slot order = track(types::identity_of(open_order));
    order->open_order = open_order;
    order->unreported_end = false;
    refresh(order);
}

void SessionOrders::on_open_orders_listed(const tws::OpenOrdersListed& listed) {
    // Records are compared by address, which holds because list nodes do not move.
    std::unordered_set<const Tracked*> open;
    open.reserve(listed.orders.size());
    for (const tws::OpenOrdersListed::Listed& ids : listed.orders) {
        // Uses find rather than track: a listing alone adds no record. An empty listing marks
        // every working row as ended.
        if (const std::optional<Slot> order = find({ids.client_id, ids.order_id, ids.perm_id})) {
            open.insert(&**order);
        }
    }
    for (const Slot& order : shown_) {
        if (!order->ended && !open.contains(&*order)) {
            order->unreported_end = true;
            refresh(order);  // changes no order's place in shown_
        }
    }
}

NoticeEffect SessionOrders::on_notice(const tws::Notice& notice) {
    const types::OrderNotice kind = types::classify_order_notice(notice.code);
    if (kind == types::OrderNotice::Informational || kind == types::OrderNotice::CancelRefused) {
        return {};
    }
    const std::optional<Slot> order = own_order(notice.id);
    if (!order) {
        // A refusal may come before the order's open order: it is kept for it.
        if (kind == types::OrderNotice::OrderFailure) {
            // With neither an open order nor a placed one the record gets no row yet; convert adds
            // the reason once the open order arrives.
            track({own_client_id_, notice.id, 0})->rejection = notice.message;
        }
        return {};
    }
    Tracked& tracked = **order;
    // Copied before refresh, which replaces the row.
    const std::optional<std::string> status_before =
        tracked.shown ? tracked.shown->status : std::nullopt;
    const bool shown_before = tracked.shown.has_value();
    if (kind == types::OrderNotice::CancelConfirmed) {
        tracked.cancel_confirmed = true;
    } else {
        tracked.rejection = notice.message;
    }
    tracked.unreported_end = false;
    refresh(*order);
    // Without a row there is no account to report under; the notice stays in the record for a
    // later row.
    if (!tracked.shown) {
        return {};
    }
    const Order& shown = *tracked.shown;
    NoticeEffect effect;
    effect.account = shown.account.value_or("");
    // Looks at the status alone: a reason added to a row whose status stays the same leaves this
    // false, though refresh queues the row.
    effect.list_changed = !shown_before || status_before != shown.status;
    if (kind == types::OrderNotice::OrderFailure) {
        effect.order_id = shown.order_id.value_or("");
        // Named by its key: another client's order may carry the same order id and symbol.
        effect.rejection = broker_event::OrderRejection{
            shown.order_chain_id.value_or(""), shown.instrument.value_or(""), notice.message};
    }
    return effect;
}

// Builds the row from the whole record each time, and later steps override earlier ones. An order
// placed but never reported that gets a 202 starts as REJECTED here and leaves as CANCELLED.
std::optional<Order> SessionOrders::convert(const Tracked& order) const {
    std::optional<Order> converted;
    if (order.open_order) {
        converted =
            types::order_from_ibkr(*order.open_order, order.status ? &*order.status : nullptr);
    } else if (order.placed && (order.rejection || order.cancel_confirmed ||
                                (order.status && is_dead(*order.status)))) {
        converted = types::order_from_placed(*order.placed, std::string(kRejected));
    } else {
        return std::nullopt;
    }
    // The key it was first shown under stays: the page keeps its row by it.
    converted->order_chain_id =
        order.shown ? order.shown->order_chain_id : types::order_key(order.identity);
    if (!types::placed_by(order.identity, own_client_id_)) {
        converted->cancel_refusal = std::string(texts::kNotCancellableHere);
    }
    if (order.rejection) {
        converted->reject_reason = order.rejection;
    }
    if (order.unreported_end) {
        converted->status = std::string(texts::kEndedUnreported);
        converted->final_status = true;
    }
    if (order.cancel_confirmed) {
        // The gateway's 202 is final: a cancelled order does not come back.
        converted->status = std::string(kCancelled);
    }
    return converted;
}

void SessionOrders::refresh(Slot order) {
    std::optional<Order> converted = convert(*order);
    if (!converted) {
        return;
    }
    if (order->shown == converted) {
        return;  // a message repeated (the gateway's replies to an open-orders request)
    }
    if (!order->shown) {
        order->shown_at = shown_.insert(shown_.end(), order);
    }
    order->shown = std::move(converted);
    // The queue holds the record, not a copy of the row, so several changes between two calls of
    // take_changes come out as one, in the latest form.
    if (!order->changed) {
        order->changed = true;
        changed_.push_back(order);
    }
    const bool ended = has_ended(*order->shown);
    // Only the step from working to ended adds an entry. An order that is filled, works again and
    // is then cancelled has two.
    if (ended && !order->ended) {
        ended_.push_back(order);
        ++order->end_entries;
    }
    order->ended = ended;
}

// Leaves the queue of changes as it is. A row without an account matches no account, not even an
// empty one.
std::vector<Order> SessionOrders::orders_of(std::string_view account) const {
    std::vector<Order> orders;
    for (const Slot& order : shown_) {
        if (order->shown->account == account) {
            orders.push_back(*order->shown);
        }
    }
    return orders;
}

std::vector<OrderChange> SessionOrders::take_changes() {
    std::vector<OrderChange> changes;
    changes.reserve(changed_.size());
    for (const Slot& order : changed_) {
        order->changed = false;
        changes.push_back({order->identity, *order->shown, order->ended});
    }
    changed_.clear();
    // Comes after the queue is emptied, as a dropped order still in it would leave a dangling
    // iterator.
    let_go_of_ended();
    return changes;
}

void SessionOrders::let_go_of_ended() {
    while (ended_.size() > kept_ended_) {
        const Slot oldest = ended_.front();
        ended_.pop_front();
        // An order that came back to life after it ended is kept, and one that ended again
        // waits for its later entry.
        if (--oldest->end_entries == 0 && oldest->ended) {
            drop(oldest);
        }
    }
}

void SessionOrders::drop(Slot order) {
    if (const auto by_perm = by_perm_id_.find(order->identity.perm_id);
        by_perm != by_perm_id_.end() && by_perm->second == order) {
        by_perm_id_.erase(by_perm);
    }
    const std::pair key{order->identity.client_id, order->identity.order_id};
    // The pair may belong to a newer order by now, as when 88 took it over from 77; dropping 77
    // must leave that entry alone.
    if (const auto by_ids = by_client_order_.find(key);
        by_ids != by_client_order_.end() && by_ids->second == order) {
        by_client_order_.erase(by_ids);
    }
    // Goes before the record is erased, since shown_at is stored in it.
    if (order->shown) {
        shown_.erase(order->shown_at);
    }
    orders_.erase(order);
}

}  // namespace velmora::ibkr::stream
