// The order log's queue of rows not yet written, on the writer's side, and its memory of each
// order's latest row, so that an order seen again unchanged (every refresh, every repeated push)
// is not logged again. Pure: no threads, clocks or I/O; the writer thread owns the one instance.
//
// The queue is bounded. Past its bound it coalesces down to half the bound: of each order only its
// latest queued row is kept, the older ones (states the order has already left) are let go; should
// the latest rows alone still be too many, the oldest of them are let go as well. Nothing is let
// go silently: the writer reports both counts.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "order_log/orders_db.hpp"
#include "types/order.hpp"

namespace velmora::gui {

struct BacklogLimits {
    // Rows queued at most; about 1 KB each. Past it the queue coalesces down to half of it.
    std::size_t rows = 100'000;
    // Orders whose latest row is remembered; past it the memory starts afresh, which costs one
    // more row for each order seen again, never a lost one.
    std::size_t remembered_orders = 100'000;
};

// What one coalescing let go.
struct Coalesced {
    std::size_t superseded = 0;  // older rows of orders that have a newer row queued
    std::size_t oldest = 0;      // the oldest rows beyond half the bound
};

class OrderBacklog {
  public:
    explicit OrderBacklog(BacklogLimits limits = {});

    // Queues, as one list, the rows of `orders` that differ from the order's latest row (queued
    // or written). Orders without an id are always queued. An order is known by its id and its
    // chain id together, for Interactive Brokers orders their identity, as order ids repeat
    // across clients and sessions there. A filled or remaining quantity or an average price that
    // the new row lacks is no difference (an open-orders answer has none), nor one that the
    // latest row lacked and the new one gives as nothing filled, everything remaining (the status
    // that follows such an answer). Answers what a coalescing let go, when the bound made one
    // (nothing let go: both counts zero).
    Coalesced add(std::string_view account_id, std::vector<Order> orders);

    bool empty() const { return lists_.empty(); }
    std::size_t rows() const { return rows_; }

    // How many of the oldest lists to write in one transaction: at least one, and as many more,
    // whole, as fit in `max_rows` rows.
    std::size_t lists_within(std::size_t max_rows) const;
    // The `index`-th oldest queued list.
    const std::vector<OrderRow>& list(std::size_t index) const { return lists_[index]; }
    // Takes the `count` oldest lists off the queue once they are written.
    void drop_written(std::size_t count);

    // Forgets the latest row of the order of `row`, which could not be written, so that the
    // order is logged again when it is next seen.
    void forget(const OrderRow& row);

  private:
    // What of an order's latest row tells whether a new one differs: its account, its JSON form
    // without the three figures a status brings, and those figures.
    struct LatestRow {
        std::string account_id;
        std::string json_without_figures;
        std::optional<double> quantity;
        std::optional<double> filled_quantity;
        std::optional<double> remaining_quantity;
        std::optional<double> average_price;
    };

    static LatestRow latest_row_of(std::string_view account_id, const Order& order);
    // True when `row` of the order with `key` says what its latest row said; the figures the
    // latest row lacked are taken in.
    bool unchanged(const std::string& key, const LatestRow& row);
    void remember(const std::string& key, LatestRow row);
    Coalesced coalesce();

    BacklogLimits limits_;
    std::deque<std::vector<OrderRow>> lists_;
    std::size_t rows_ = 0;
    std::unordered_map<std::string, LatestRow> latest_;
};

}  // namespace velmora::gui
