// The rows the order log's writer holds for its next transaction, and its memory of each order's
// latest row, so that an order seen again unchanged (every refresh, every repeated push) is not
// logged again. Pure: no threads, clocks or I/O; the writer thread owns the one instance.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "order_log/order_key.hpp"
#include "order_log/orders_db.hpp"
#include "types/order.hpp"

namespace velmora::gui {

struct BacklogLimits {
    // Rows queued at most, about 1 KB each; past it the queue keeps only each order's newest row
    // (see log_channel.hpp).
    std::size_t rows = 100'000;
    // Orders whose latest row is remembered; past it the memory starts afresh, which costs one
    // more row for each order seen again, never a lost one.
    std::size_t remembered_orders = 100'000;
};

// A row with the identity of the order it was made from.
struct HeldRow {
    std::optional<OrderKey> key;
    OrderRow row;
};

class OrderBacklog {
  public:
    explicit OrderBacklog(BacklogLimits limits = {});

    // Holds the rows of `orders` that differ from the order's latest row (held or written).
    // Orders without a key are always held. A filled or remaining quantity or an average price
    // that the new row lacks is no difference (an open-orders answer has none), nor one that the
    // latest row lacked and the new one gives as nothing filled, everything remaining (the status
    // that follows such an answer).
    void add(std::string_view account_id, std::vector<Order> orders);
    // Holds rows kept from an earlier run, ahead of everything else. The memory does not learn
    // them: an order seen again unchanged costs one more row then, never a lost one.
    void add_kept(std::vector<OrderRow> rows);

    bool empty() const { return held_.empty(); }
    std::size_t rows() const { return held_.size(); }
    // The held rows, oldest first; rows kept from an earlier run come first.
    const std::vector<HeldRow>& held() const { return held_; }
    std::size_t kept_rows() const { return kept_rows_; }

    // The held rows are written: the memory keeps them as each order's latest row.
    void drop_written();
    // Forgets the latest row of `key`, whose row could not be written, so that the order is
    // logged again when it is next seen.
    void forget(const std::optional<OrderKey>& key);
    // Every held row, for keeping elsewhere; the memory forgets each, as none was written here.
    std::vector<HeldRow> take_all();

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
    bool unchanged(const OrderKey& key, const LatestRow& row);
    void remember(const OrderKey& key, LatestRow row);

    BacklogLimits limits_;
    std::vector<HeldRow> held_;
    std::size_t kept_rows_ = 0;
    std::unordered_map<OrderKey, LatestRow> latest_;
};

}  // namespace velmora::gui
