#include "ibkr/stream/session_orders.hpp"

#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr::stream {

namespace {

constexpr std::string_view kRejected = "REJECTED";
constexpr std::string_view kCancelled = "CANCELLED";

// A status that ends an order which the gateway never reported: it was refused.
bool is_dead(const tws::OrderStatus& status) {
    return status.status == "Inactive" || status.status == "Cancelled" ||
           status.status == "ApiCancelled";
}

}  // namespace

SessionOrders::SessionOrders(std::int32_t own_client_id, PlacedLookup placed,
                             const std::vector<OpenOrderEntry>& initial)
    : own_client_id_(own_client_id), placed_(std::move(placed)) {
    for (const OpenOrderEntry& entry : initial) {
        if (entry.status) {
            orders_[track(types::identity_of(*entry.status))].status = *entry.status;
        }
        on_open_order(entry.open_order);
    }
}

std::size_t SessionOrders::track(const types::OrderIdentity& identity) {
    if (identity.perm_id != 0) {
        if (const auto known = by_perm_id_.find(identity.perm_id); known != by_perm_id_.end()) {
            return known->second;
        }
    }
    const std::pair key{identity.client_id, identity.order_id};
    if (const auto known = by_client_order_.find(key); known != by_client_order_.end()) {
        types::OrderIdentity& kept = orders_[known->second].identity;
        // The same ids with another permanent id are another order (every order entered in TWS
        // has order id 0).
        if (identity.perm_id == 0 || kept.perm_id == 0 || kept.perm_id == identity.perm_id) {
            if (kept.perm_id == 0 && identity.perm_id != 0) {
                kept.perm_id = identity.perm_id;
                by_perm_id_.emplace(identity.perm_id, known->second);
            }
            return known->second;
        }
    }
    const std::size_t index = orders_.size();
    orders_.push_back(Tracked{.identity = identity});
    by_client_order_.insert_or_assign(key, index);
    if (identity.perm_id != 0) {
        by_perm_id_.emplace(identity.perm_id, index);
    }
    return index;
}

std::optional<std::size_t> SessionOrders::own_order(std::int32_t order_id) {
    std::optional<types::PlacedOrder> placed;
    if (placed_) {
        placed = placed_(order_id);
    }
    if (!placed && !by_client_order_.contains({own_client_id_, order_id})) {
        return std::nullopt;
    }
    const std::size_t index = track({own_client_id_, order_id, 0});
    if (placed && !orders_[index].placed) {
        orders_[index].placed = std::move(placed);
    }
    return index;
}

bool SessionOrders::on_status(const tws::OrderStatus& status) {
    std::size_t index = track(types::identity_of(status));
    orders_[index].status = status;
    const Tracked& order = orders_[index];
    if (!order.shown && !order.open_order && is_dead(status) &&
        types::placed_by(order.identity, own_client_id_)) {
        // Dead before the gateway ever reported it: shown from what was sent.
        index = own_order(status.order_id).value_or(index);
    }
    refresh(index);
    return orders_[index].shown.has_value();
}

void SessionOrders::on_open_order(const tws::OpenOrder& open_order) {
    const std::size_t index = track(types::identity_of(open_order));
    orders_[index].open_order = open_order;
    refresh(index);
}

NoticeEffect SessionOrders::on_notice(const tws::Notice& notice) {
    const types::OrderNotice kind = types::classify_order_notice(notice.code);
    if (kind == types::OrderNotice::Informational || kind == types::OrderNotice::CancelRefused) {
        return {};
    }
    const std::optional<std::size_t> index = own_order(notice.id);
    if (!index) {
        // A refusal may come before the order's open order: it is kept for it.
        if (kind == types::OrderNotice::OrderFailure) {
            orders_[track({own_client_id_, notice.id, 0})].rejection = notice.message;
        }
        return {};
    }
    const std::optional<std::string> status_before =
        orders_[*index].shown ? orders_[*index].shown->status : std::nullopt;
    const bool shown_before = orders_[*index].shown.has_value();
    if (kind == types::OrderNotice::CancelConfirmed) {
        orders_[*index].cancel_confirmed = true;
    } else {
        orders_[*index].rejection = notice.message;
    }
    refresh(*index);
    const std::optional<Order>& shown = orders_[*index].shown;
    if (!shown) {
        return {};
    }
    NoticeEffect effect;
    effect.account = shown->account.value_or("");
    effect.list_changed = !shown_before || status_before != shown->status;
    if (kind == types::OrderNotice::OrderFailure) {
        effect.rejection = broker_event::OrderRejection{
            shown->order_id.value_or(""), shown->instrument.value_or(""), notice.message};
    }
    return effect;
}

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
    converted->order_chain_id = types::order_key(order.identity, own_client_id_);
    if (order.rejection) {
        converted->reject_reason = order.rejection;
    }
    if (order.cancel_confirmed) {
        // The gateway's 202 is final: a cancelled order does not come back.
        converted->status = std::string(kCancelled);
    }
    return converted;
}

void SessionOrders::refresh(std::size_t index) {
    std::optional<Order> converted = convert(orders_[index]);
    if (!converted) {
        return;
    }
    if (!orders_[index].shown) {
        shown_.push_back(index);
    }
    orders_[index].shown = std::move(converted);
}

std::vector<Order> SessionOrders::orders_of(std::string_view account) const {
    std::vector<Order> orders;
    for (const std::size_t index : shown_) {
        const Order& order = *orders_[index].shown;
        if (order.account == account) {
            orders.push_back(order);
        }
    }
    return orders;
}

}  // namespace velmora::ibkr::stream
