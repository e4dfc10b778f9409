/*
 * Filters order lists down to the rows worth writing and holds those until the writer reports them
 * written. An order with a key is compared with its remembered latest row: a repeat is dropped,
 * anything else replaces the memory and joins the end of the held rows. The memory changes when a
 * row is held, not when it is written, so a row that fails to reach the database has to be
 * forgotten again, or its order's next unchanged sighting would be skipped.
 */
#include "order_log/order_backlog.hpp"

#include <iterator>
#include <utility>

#include "json/writer.hpp"

namespace velmora::gui {

namespace {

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

bool OrderBacklog::unchanged(const OrderKey& key, const LatestRow& row) {
    const auto found = latest_.find(key);
    if (found == latest_.end()) {
        return false;
    }
    LatestRow& latest = found->second;
    // All comparisons come before the figures are taken in, so a row that differs leaves the
    // memory as it was.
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

void OrderBacklog::remember(const OrderKey& key, LatestRow row) {
    // Replacing a known order's row does not grow the map, so only a new key at the bound empties
    // it. Held rows are not touched.
    if (latest_.size() >= limits_.remembered_orders && !latest_.contains(key)) {
        latest_.clear();
    }
    // Kept for as long as the order is known: without the slack its writing left.
    row.json_without_figures.shrink_to_fit();
    latest_.insert_or_assign(key, std::move(row));
}

void OrderBacklog::add(std::string_view account_id, std::vector<Order> orders) {
    for (Order& order : orders) {
        HeldRow held{order_key(order), {}};
        if (held.key) {
            LatestRow latest = latest_row_of(account_id, order);
            if (unchanged(*held.key, latest)) {
                continue;
            }
            remember(*held.key, std::move(latest));
        }
        // Moves from the order, so its key and its comparison row must be made before this.
        held.row = order_row(account_id, std::move(order));
        held_.push_back(std::move(held));
    }
}

void OrderBacklog::add_kept(std::vector<OrderRow> rows) {
    std::vector<HeldRow> kept;
    kept.reserve(rows.size() + held_.size());
    for (OrderRow& row : rows) {
        kept.push_back(HeldRow{std::nullopt, std::move(row)});
    }
    // Counts the rows at the front of the queue that came from the file; the writer skips that
    // many when it keeps the rest at close.
    kept_rows_ += kept.size();
    kept.insert(kept.end(), std::make_move_iterator(held_.begin()),
                std::make_move_iterator(held_.end()));
    held_ = std::move(kept);
}

void OrderBacklog::drop_written() {
    // The room a large list's rows took goes back, not only the rows.
    held_ = std::vector<HeldRow>();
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
    // The count is gone after this, so a caller that needs it reads it first.
    kept_rows_ = 0;
    return std::exchange(held_, {});
}

}  // namespace velmora::gui
