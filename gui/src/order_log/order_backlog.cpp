#include "order_log/order_backlog.hpp"

#include <unordered_set>
#include <utility>

#include "json/writer.hpp"

namespace velmora::gui {

namespace {

// The key an order is remembered by; none for an order without an id, which is always logged.
std::optional<std::string> memory_key(const std::optional<std::string>& order_id,
                                      const std::optional<std::string>& order_chain_id) {
    if (!order_id) {
        return std::nullopt;
    }
    if (!order_chain_id) {
        return order_id;
    }
    // A separator no id holds, so that two different pairs never give one key.
    return *order_id + '\x1f' + *order_chain_id;
}

std::optional<std::string> memory_key(const OrderRow& row) {
    return memory_key(row.order_id, row.order_chain_id);
}

// Whether a figure seen agrees with the latest row's: an absent one is no news; one the latest
// row lacked agrees when it says what its absence did (nothing filled, everything remaining).
bool agree(const std::optional<double>& latest, const std::optional<double>& seen,
           const std::optional<double>& as_if_absent) {
    if (!seen) {
        return true;
    }
    return latest ? *latest == *seen : as_if_absent == seen;
}

void take_in(std::optional<double>& latest, const std::optional<double>& seen) {
    if (seen) {
        latest = seen;
    }
}

}  // namespace

OrderBacklog::OrderBacklog(BacklogLimits limits) : limits_(limits) {}

OrderBacklog::LatestRow OrderBacklog::latest_row_of(std::string_view account_id,
                                                    const Order& order) {
    Order without_figures = order;
    without_figures.filled_quantity.reset();
    without_figures.remaining_quantity.reset();
    without_figures.average_price.reset();
    return {std::string(account_id),  json::to_json_text(without_figures),
            order.quantity,           order.filled_quantity,
            order.remaining_quantity, order.average_price};
}

bool OrderBacklog::unchanged(const std::string& key, const LatestRow& row) {
    const auto found = latest_.find(key);
    if (found == latest_.end()) {
        return false;
    }
    LatestRow& latest = found->second;
    if (latest.account_id != row.account_id ||
        latest.json_without_figures != row.json_without_figures ||
        !agree(latest.filled_quantity, row.filled_quantity, 0.0) ||
        !agree(latest.remaining_quantity, row.remaining_quantity, row.quantity) ||
        !agree(latest.average_price, row.average_price, std::nullopt)) {
        return false;
    }
    take_in(latest.filled_quantity, row.filled_quantity);
    take_in(latest.remaining_quantity, row.remaining_quantity);
    take_in(latest.average_price, row.average_price);
    return true;
}

void OrderBacklog::remember(const std::string& key, LatestRow row) {
    if (latest_.size() >= limits_.remembered_orders && !latest_.contains(key)) {
        latest_.clear();
    }
    latest_.insert_or_assign(key, std::move(row));
}

Coalesced OrderBacklog::add(std::string_view account_id, std::vector<Order> orders) {
    std::vector<OrderRow> list;
    list.reserve(orders.size());
    for (Order& order : orders) {
        const std::optional<std::string> key = memory_key(order.order_id, order.order_chain_id);
        if (key) {
            LatestRow latest = latest_row_of(account_id, order);
            if (unchanged(*key, latest)) {
                continue;
            }
            remember(*key, std::move(latest));
        }
        list.push_back(order_row(account_id, std::move(order)));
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
            if (const auto key = memory_key(*row); key && !seen.insert(*key).second) {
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

void OrderBacklog::forget(const OrderRow& row) {
    if (const auto key = memory_key(row)) {
        latest_.erase(*key);
    }
}

}  // namespace velmora::gui
