/*
 * Each fetch makes one blocking client call, passes the reply through list_failure and converts
 * rows only once the reply counts as whole. Positions and open orders report a failure twice, as a
 * diagnostics line and as the returned error, while the account summary drops the reason and
 * answers none. Open orders take two steps: fetch_open_order_entries pairs orders with statuses
 * for the whole login, then orders_of narrows and converts them for one account.
 */
#include "ibkr/fetchers.hpp"

#include <map>

#include "diagnostics.hpp"
#include "ibkr/texts.hpp"
#include "ibkr/types/account_summary.hpp"
#include "ibkr/types/position.hpp"

namespace velmora::ibkr {

namespace {

// Why a list request gave no usable list, in the client's words: the request's own failure or
// the reason its rows ended early.
template <class T>
std::optional<std::string> list_failure(const Result<tws::ListReply<T>>& reply) {
    // Two levels can fail: the request itself, or a reply that holds rows but ended early. The
    // second must be tested too, or its partial rows would pass for a full list.
    if (!reply) {
        return reply.error().text();
    }
    if (reply->failure) {
        return reply->failure->text();
    }
    return std::nullopt;
}

// Merges several lambdas into one visitor for std::visit. A lambda naming the exact type wins over
// the generic one, which therefore catches just the remaining alternatives.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client,
                                                    std::string_view account) {
    const auto reply =
        client.account_summary(types::kAccountSummaryGroup, types::account_summary_tag_list());
    if (list_failure(reply)) {
        return std::nullopt;
    }
    types::AccountSummaryFigures figures{std::string(account)};
    for (const tws::AccountSummaryRow& row : reply->items) {
        figures.add_row(row.account, row.tag, row.value);
    }
    return figures.metrics();
}

Result<std::vector<Position>> fetch_positions(tws::TwsClient& client, std::string_view account) {
    const auto reply = client.positions();
    if (const std::optional<std::string> failure = list_failure(reply)) {
        diagnostics::write_line(texts::positions_fetch_failed_line(*failure));
        return std::unexpected(Error::config(texts::positions_fetch_failure(*failure)));
    }
    std::vector<Position> positions;
    for (const tws::PositionRow& row : reply->items) {
        // A row for which the conversion gives no position is skipped and does not fail the fetch,
        // so an empty result is a valid success.
        if (std::optional<Position> position = types::position_from_ibkr(row, account)) {
            positions.push_back(std::move(*position));
        }
    }
    return positions;
}

Result<std::vector<stream::OpenOrderEntry>> fetch_open_order_entries(tws::TwsClient& client) {
    const auto reply = client.all_open_orders();
    if (const std::optional<std::string> failure = list_failure(reply)) {
        diagnostics::write_line(texts::open_orders_fetch_failed_line(*failure));
        return std::unexpected(Error::config(texts::open_orders_fetch_failure(*failure)));
    }
    // A status counts only for the open orders that arrive after it, as on the order stream.
    std::map<std::int32_t, tws::OrderStatus> statuses;
    std::vector<stream::OpenOrderEntry> entries;
    for (const tws::OrderUpdate& update : reply->items) {
        std::visit(Overloaded{
                       [&](const tws::OrderStatus& status) {
                           // A later status of the same order replaces the earlier one.
                           statuses.insert_or_assign(status.order_id, status);
                       },
                       [&](const tws::OpenOrder& open_order) {
                           const auto status = statuses.find(open_order.order_id);
                           // The status is copied at this moment. For status A, order 7, status B,
                           // the entry of order 7 keeps A; an order with no status before it gets
                           // none.
                           entries.push_back({open_order, status == statuses.end()
                                                              ? std::nullopt
                                                              : std::optional(status->second)});
                       },
                       [](const auto&) {},
                   },
                   update);
    }
    return entries;
}

std::vector<Order> orders_of(const std::vector<stream::OpenOrderEntry>& entries,
                             std::int32_t own_client_id, std::string_view account) {
    // The same rule as the order stream's, so that a refresh and the stream agree on each row.
    return stream::SessionOrders(own_client_id, {}, entries).orders_of(account);
}

Result<std::vector<Order>> fetch_open_orders(tws::TwsClient& client, std::string_view account) {
    auto entries = fetch_open_order_entries(client);
    if (!entries) {
        // Passed on unchanged, since fetch_open_order_entries has already written the diagnostics
        // line.
        return std::unexpected(std::move(entries.error()));
    }
    return orders_of(*entries, client.client_id(), account);
}

}  // namespace velmora::ibkr
