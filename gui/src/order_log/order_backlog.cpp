#include "order_log/order_backlog.hpp"

#include <iterator>
#include <utility>

namespace velmora::gui {

OrderBacklog::OrderBacklog(BacklogLimits limits) : limits_(limits) {}

bool OrderBacklog::unchanged(const HeldRow& held) const {
    if (!held.key) {
        return false;
    }
    const auto found = latest_.find(*held.key);
    return found != latest_.end() && found->second.account_id == held.row.account_id &&
           found->second.raw_json == held.row.raw_json;
}

void OrderBacklog::remember(const HeldRow& held) {
    if (!held.key) {
        return;
    }
    if (latest_.size() >= limits_.remembered_orders && !latest_.contains(*held.key)) {
        latest_.clear();
    }
    // Assigned into the entry, so that an order seen before reuses the room of its last row.
    LatestRow& latest = latest_.try_emplace(*held.key).first->second;
    latest.account_id = held.row.account_id;
    latest.raw_json = held.row.raw_json;
}

void OrderBacklog::add(std::string_view account_id, std::vector<Order> orders) {
    for (Order& order : orders) {
        HeldRow held{order_key(order), {}};
        held.row = order_row(account_id, std::move(order));
        if (unchanged(held)) {
            continue;
        }
        remember(held);
        held_.push_back(std::move(held));
    }
}

void OrderBacklog::add_kept(std::vector<OrderRow> rows) {
    std::vector<HeldRow> kept;
    kept.reserve(rows.size() + held_.size());
    for (OrderRow& row : rows) {
        kept.push_back(HeldRow{std::nullopt, std::move(row)});
    }
    kept_rows_ += kept.size();
    kept.insert(kept.end(), std::make_move_iterator(held_.begin()),
                std::make_move_iterator(held_.end()));
    held_ = std::move(kept);
}

void OrderBacklog::drop_written() {
    held_.clear();
    kept_rows_ = 0;
}

void OrderBacklog::forget(const std::optional<OrderKey>& key) {
    if (key) {
        latest_.erase(*key);
    }
}

std::vector<HeldRow> OrderBacklog::take_all() {
    for (const HeldRow& held : held_) {
        forget(held.key);
    }
    kept_rows_ = 0;
    return std::exchange(held_, {});
}

}  // namespace velmora::gui
