#include "order_log/order_backlog.hpp"

#include <unordered_set>
#include <utility>

namespace velmora::gui {

OrderBacklog::OrderBacklog(BacklogLimits limits) : limits_(limits) {}

bool OrderBacklog::unchanged(const OrderRow& row) const {
    if (!row.order_id) {
        return false;
    }
    const auto found = latest_.find(*row.order_id);
    return found != latest_.end() && found->second.account_id == row.account_id &&
           found->second.raw_json == row.raw_json;
}

void OrderBacklog::remember(const OrderRow& row) {
    if (!row.order_id) {
        return;
    }
    if (latest_.size() >= limits_.remembered_orders && !latest_.contains(*row.order_id)) {
        latest_.clear();
    }
    // Assigned into the entry, so that an order seen before reuses the room of its last row.
    LatestRow& latest = latest_.try_emplace(*row.order_id).first->second;
    latest.account_id = row.account_id;
    latest.raw_json = row.raw_json;
}

Coalesced OrderBacklog::add(std::string_view account_id, std::vector<Order> orders) {
    std::vector<OrderRow> list;
    list.reserve(orders.size());
    for (Order& order : orders) {
        OrderRow row = order_row(account_id, std::move(order));
        if (unchanged(row)) {
            continue;
        }
        remember(row);
        list.push_back(std::move(row));
    }
    if (list.empty()) {
        return {};
    }
    rows_ += list.size();
    lists_.push_back(std::move(list));
    return rows_ > limits_.rows ? coalesce() : Coalesced{};
}

Coalesced OrderBacklog::coalesce() {
    // Newest first, so the first row met of an order is its latest.
    std::unordered_set<std::string> seen;
    std::vector<OrderRow> newest_first;
    Coalesced let_go;
    for (auto list = lists_.rbegin(); list != lists_.rend(); ++list) {
        for (auto row = list->rbegin(); row != list->rend(); ++row) {
            if (row->order_id && !seen.insert(*row->order_id).second) {
                ++let_go.superseded;
                continue;
            }
            newest_first.push_back(std::move(*row));
        }
    }
    // Down to half the bound, so that the next coalescing is far off. Should the latest rows
    // alone still be more, the oldest of them go: memory stays bounded whatever the outage.
    const std::size_t target = limits_.rows / 2;
    let_go.oldest = newest_first.size() > target ? newest_first.size() - target : 0;
    std::vector<OrderRow> kept;
    kept.reserve(newest_first.size() - let_go.oldest);
    for (auto row = newest_first.rbegin() + static_cast<std::ptrdiff_t>(let_go.oldest);
         row != newest_first.rend(); ++row) {
        kept.push_back(std::move(*row));
    }
    lists_.clear();
    rows_ = kept.size();
    if (!kept.empty()) {
        lists_.push_back(std::move(kept));
    }
    return let_go;
}

std::size_t OrderBacklog::lists_within(std::size_t max_rows) const {
    std::size_t count = 0;
    std::size_t rows = 0;
    while (count < lists_.size() && (count == 0 || rows + lists_[count].size() <= max_rows)) {
        rows += lists_[count].size();
        ++count;
    }
    return count;
}

void OrderBacklog::drop_written(std::size_t count) {
    for (std::size_t i = 0; i < count && !lists_.empty(); ++i) {
        rows_ -= lists_.front().size();
        lists_.pop_front();
    }
}

void OrderBacklog::forget(const std::string& order_id) {
    latest_.erase(order_id);
}

}  // namespace velmora::gui
