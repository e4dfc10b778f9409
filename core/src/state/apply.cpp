// AppState::apply: the one place where broker events change the session state. A broker may push
// lists before it names the current account, and for accounts other than the current one; lists
// are therefore buffered while no account is current, metrics are cached for every account, and
// only the current account's lists are kept. Every pushed list advances its account's stamp, so
// that AppState::take_fetched, which files what a refresh fetched the same way, never lets an
// older fetched list overwrite a pushed one.

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "debug_switch.hpp"
#include "state/app_state.hpp"
#include "types/debug_form.hpp"

namespace velmora {
namespace {

using types::debug_text;

// Builds and writes a "[state]" line only when debugging is on, so that the debug forms of large
// lists cost nothing in normal use.
template <class MakeLine>
void debug_line(MakeLine&& make_line) {
    debug::line_from(debug::Area::state, std::forward<MakeLine>(make_line));
}

std::optional<AccountMetrics> cached_metrics(const AppState& s,
                                             const std::optional<std::string>& account_id) {
    if (!account_id) {
        return std::nullopt;
    }
    auto found = s.metrics_cache.find(*account_id);
    if (found == s.metrics_cache.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Fills in the symbol of positions the broker sent without one, from the instrument whose id is
// the position's instrument id. Instruments arriving later do not revisit applied positions.
void fill_in_symbols(const state::InstrumentList& instruments, std::vector<Position>& positions) {
    for (Position& position : positions) {
        if (position.symbol || !position.position_key || !position.position_key->instrument_id) {
            continue;
        }
        if (const Instrument* found =
                instruments.find_by_id(*position.position_key->instrument_id)) {
            position.symbol = found->symbol;
        }
    }
}

// Takes the list buffered under `account_id` out of `buffers`, if there is one.
template <class T>
std::optional<std::vector<T>> take_buffered(std::map<std::string, std::vector<T>>& buffers,
                                            const std::string& account_id) {
    auto node = buffers.extract(account_id);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

// Takes one account's complete list: set aside while no account is current, installed (after
// `prepare`) when it belongs to the current account or to none in particular, dropped otherwise.
// True when it was installed; `list` then holds the list it replaced, which the caller frees
// (thousands of orders take milliseconds to free, best done outside the state's lock).
template <class T, class Prepare>
bool take_account_list(const AppState& s, std::string account_id, std::vector<T>& list,
                       std::map<std::string, std::vector<T>>& buffers, std::vector<T>& current,
                       Prepare&& prepare) {
    if (!s.current_account && !account_id.empty()) {
        buffers.insert_or_assign(std::move(account_id), std::move(list));
        return false;
    }
    if (!s.is_current_account(account_id)) {
        return false;
    }
    prepare(list);
    std::swap(current, list);
    return true;
}

// The key an order is listed under, the page's key: its chain id, else its order id.
std::string_view list_key(const Order& order) {
    if (order.order_chain_id) {
        return *order.order_chain_id;
    }
    return order.order_id ? std::string_view(*order.order_id) : std::string_view();
}

// Each changed order takes the place of the listed order of its key; a new one goes after the
// others. Costs one pass over the list, however few orders changed.
void merge_changed(std::vector<Order>& list, std::vector<Order> changed) {
    // Room first, so that the keys viewed in the list stay valid while new orders are added.
    list.reserve(list.size() + changed.size());
    std::unordered_map<std::string_view, std::size_t> listed;
    listed.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const std::string_view key = list_key(list[i]); !key.empty()) {
            listed.insert_or_assign(key, i);
        }
    }
    for (Order& order : changed) {
        const std::string_view key = list_key(order);
        if (const auto found = key.empty() ? listed.end() : listed.find(key);
            found != listed.end()) {
            list[found->second] = std::move(order);
            continue;
        }
        list.push_back(std::move(order));
        if (const std::string_view added = list_key(list.back()); !added.empty()) {
            listed.insert_or_assign(added, list.size() - 1);
        }
    }
}

struct Apply {
    AppState& s;

    bool operator()(broker_event::Accounts& e) const {
        const std::optional<std::string> old_id = s.current_account_id();
        std::optional<std::string> new_id;
        if (e.current_account) {
            new_id = e.current_account->id;
        }
        debug_line([&] {
            return fmt::format("[state] ACCOUNTS: old_current={} new_current={} available={}",
                               debug_text(old_id), debug_text(new_id), e.available_accounts.size());
        });
        if (old_id != new_id) {
            s.metrics = cached_metrics(s, new_id);
            s.positions.clear();
            s.orders.clear();
            debug_line([&] {
                return fmt::format("[state] Account changed — metrics_cached={}",
                                   s.metrics.has_value());
            });
        }
        s.current_account = std::move(e.current_account);
        s.accounts = std::move(e.available_accounts);
        if (new_id) {
            install_buffered_lists(*new_id);
            install_kept_lists(*new_id);
        }
        s.buffered_positions.clear();
        s.buffered_orders.clear();
        return true;
    }

    void install_buffered_lists(const std::string& account_id) const {
        if (auto positions = take_buffered(s.buffered_positions, account_id)) {
            fill_in_symbols(s.instruments, *positions);
            debug_line([&] {
                return fmt::format("[state] Applying {} buffered positions for account {}",
                                   positions->size(), account_id);
            });
            s.positions = std::move(*positions);
        }
        if (auto orders = take_buffered(s.buffered_orders, account_id)) {
            debug_line([&] {
                return fmt::format("[state] Applying {} buffered orders for account {}",
                                   orders->size(), account_id);
            });
            s.orders = std::move(*orders);
        }
    }

    // A refresh's lists fetched for `account_id` before it became current; any pushed list of
    // the same kind since then has already dropped the kept one.
    void install_kept_lists(const std::string& account_id) const {
        auto node = s.fetched_for_later.extract(account_id);
        if (node.empty()) {
            return;
        }
        AccountLists& kept = node.mapped();
        if (kept.positions) {
            take_positions(account_id, *kept.positions);
        }
        if (kept.orders) {
            take_orders(account_id, *kept.orders);
        }
    }

    // A pushed list of one kind for `account_id`: newer than any fetch of that kind under way or
    // kept for the account.
    template <class List>
    void note_pushed(const std::string& account_id, std::uint64_t ListStamps::*stamp,
                     std::optional<List> AccountLists::*kept_list) const {
        ++(s.list_stamps[account_id].*stamp);
        auto kept = s.fetched_for_later.find(account_id);
        if (kept == s.fetched_for_later.end()) {
            return;
        }
        (kept->second.*kept_list).reset();
        if (!kept->second.positions && !kept->second.orders) {
            s.fetched_for_later.erase(kept);
        }
    }

    // `orders` holds the list it replaced, if any.
    bool take_orders(std::string account_id, std::vector<Order>& orders) const {
        return take_account_list(s, std::move(account_id), orders, s.buffered_orders, s.orders,
                                 [](std::vector<Order>&) {});
    }

    bool take_positions(std::string account_id, std::vector<Position>& positions) const {
        return take_account_list(
            s, std::move(account_id), positions, s.buffered_positions, s.positions,
            [&](std::vector<Position>& list) { fill_in_symbols(s.instruments, list); });
    }

    bool operator()(broker_event::AccountSwitched& e) const {
        const std::optional<std::string> old_id = s.current_account_id();
        debug_line([&] {
            return fmt::format("[state] ACCOUNT_SWITCHED: old={} new={}", debug_text(old_id),
                               e.account_id);
        });
        auto found = std::ranges::find_if(s.accounts,
                                          [&](const Account& a) { return a.id == e.account_id; });
        if (found == s.accounts.end()) {
            debug_line([&] {
                return fmt::format(
                    "[state] ACCOUNT_SWITCHED: account {} not found in accounts list",
                    e.account_id);
            });
            return false;
        }
        const bool same = old_id == e.account_id;
        s.current_account = *found;
        s.metrics = cached_metrics(s, e.account_id);
        if (!same) {
            s.positions.clear();
            s.orders.clear();
        }
        install_kept_lists(e.account_id);
        debug_line([&] {
            return fmt::format("[state] Switched to account {}, same={}, metrics_cached={}",
                               e.account_id, same, s.metrics.has_value());
        });
        return true;
    }

    bool operator()(broker_event::AccountMetrics& e) const {
        const bool matches = s.shows_metrics_of(e.account_id);
        debug_line([&] {
            return fmt::format("[state] ACCOUNT_METRICS accountId={} current={} matches={}",
                               debug_text(e.account_id), debug_text(s.current_account_id()),
                               matches);
        });
        if (!e.account_id.empty()) {
            s.metrics_cache.insert_or_assign(e.account_id, e.metrics);
        }
        if (matches) {
            debug_line([&] {
                return fmt::format(
                    "[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                    debug_text(e.metrics.equity), debug_text(e.metrics.stock_buying_power),
                    debug_text(e.metrics.open_pl), debug_text(e.metrics.day_closed_pl));
            });
            s.metrics = std::move(e.metrics);
        }
        return matches;
    }

    bool operator()(broker_event::Orders& e) const {
        note_pushed(e.account_id, &ListStamps::orders, &AccountLists::orders);
        if (e.only_changed) {
            return take_changed_orders(e.account_id, std::move(e.orders));
        }
        return take_orders(std::move(e.account_id), e.orders);
    }

    // Changes go where the account's complete list would have gone.
    bool take_changed_orders(const std::string& account_id, std::vector<Order> changed) const {
        if (!s.current_account && !account_id.empty()) {
            merge_changed(s.buffered_orders[account_id], std::move(changed));
            return false;
        }
        if (!s.is_current_account(account_id)) {
            return false;
        }
        merge_changed(s.orders, std::move(changed));
        return true;
    }

    bool operator()(broker_event::Positions& e) const {
        note_pushed(e.account_id, &ListStamps::positions, &AccountLists::positions);
        return take_positions(std::move(e.account_id), e.positions);
    }

    bool operator()(broker_event::Instruments& e) const {
        for (const Instrument& instrument : e.instruments) {
            debug_line([&] {
                return fmt::format("[state] INSTRUMENT sym={} additionalFields={}",
                                   debug_text(instrument.symbol),
                                   debug_text(instrument.additional_fields));
            });
        }
        s.instruments.merge(std::move(e.instruments));
        return true;
    }

    bool operator()(broker_event::PriceUpdate& e) const {
        const PriceQuote& update = e.quote;
        debug_line([&] {
            return fmt::format("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}",
                               update.symbol, debug_text(update.bid), debug_text(update.ask),
                               debug_text(update.last));
        });
        auto [entry, inserted] = s.prices.try_emplace(update.symbol);
        PriceQuote& known = entry->second;
        if (inserted) {
            known.symbol = update.symbol;
        }
        merge_present(known.bid, update.bid);
        merge_present(known.ask, update.ask);
        merge_present(known.last, update.last);
        merge_present(known.timestamp, update.timestamp);
        merge_present(known.volume, update.volume);
        return true;
    }

    template <class T>
    static void merge_present(std::optional<T>& known, const std::optional<T>& update) {
        if (update) {
            known = update;
        }
    }

    bool operator()(broker_event::ShortLocateDestinations& e) const {
        debug_line([&] {
            return fmt::format("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_text(e.destinations));
        });
        s.short_locate_destinations = std::move(e.destinations);
        return false;
    }

    bool operator()(broker_event::ShortLocateUpdate& e) const {
        debug_line([&] {
            return fmt::format("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}",
                               e.request.id, e.request.symbol,
                               short_locate_status_name(e.request.status));
        });
        auto known =
            std::ranges::find_if(s.short_locate_requests,
                                 [&](const ShortLocateRequest& r) { return r.id == e.request.id; });
        if (known != s.short_locate_requests.end()) {
            *known = std::move(e.request);
        } else {
            s.short_locate_requests.push_back(std::move(e.request));
        }
        return true;
    }

    bool operator()(broker_event::OrderRejection& e) const {
        debug_line([&] {
            return fmt::format("[state] ORDER_REJECTION: code={} symbol={} reason={}", e.order_code,
                               e.symbol, e.reason);
        });
        // An order already holding a reason keeps it: that reason is its own.
        const auto takes_reason = [&](const Order& order) {
            return !order.reject_reason && rejection_matches(e, order);
        };
        if (!e.order_code.empty()) {
            bool any = false;
            for (Order& order : s.orders) {
                if (takes_reason(order)) {
                    order.reject_reason = e.reason;
                    any = true;
                }
            }
            return any;
        }
        // A rejection that names no order is the latest rejected order's of its symbol.
        const auto latest = std::ranges::find_if(s.orders.rbegin(), s.orders.rend(), takes_reason);
        if (latest == s.orders.rend()) {
            return false;
        }
        latest->reject_reason = e.reason;
        return true;
    }

    // A rejection that names an order (by its code, its id or its key) is that order's only:
    // another order of the symbol, another client's order with the same id included, is not
    // it. One that names none goes by its symbol to a rejected order.
    static bool rejection_matches(const broker_event::OrderRejection& e, const Order& order) {
        if (!e.order_code.empty()) {
            return order.order_code == e.order_code || order.order_chain_id == e.order_code ||
                   (order.order_id == e.order_code && !order.cancel_refusal);
        }
        return !e.symbol.empty() && order.instrument == e.symbol && order.status == "REJECTED";
    }

    // Depth and time-and-sale prints are not part of the session state.
    bool operator()(broker_event::DepthUpdate&) const { return false; }
    bool operator()(broker_event::Trade&) const { return false; }

    bool operator()(broker_event::DefaultRoutes& e) const {
        debug_line([&] { return fmt::format("[state] DEFAULT_ROUTES: {}", debug_text(e.routes)); });
        s.default_routes = std::move(e.routes);
        return false;
    }

    bool operator()(broker_event::UserSettings& e) const {
        debug_line(
            [&] { return fmt::format("[state] USER_SETTINGS: {} keys", e.settings.size()); });
        s.user_settings = std::move(e.settings);
        return false;
    }

    bool operator()(broker_event::Heartbeat&) const { return false; }
    // Shown by the pump as the connection's status; nothing of the state changes.
    bool operator()(broker_event::MarketLink&) const { return false; }
};

}  // namespace

bool AppState::apply(BrokerEvent event) {
    return apply_in_place(event);
}

bool AppState::apply_in_place(BrokerEvent& event) {
    return std::visit(Apply{*this}, event);
}

bool AppState::take_fetched(FetchedLists fetched) {
    AccountLists& lists = fetched.lists;
    if (current_account && !is_current_account(fetched.account_id)) {
        // Fetched for the account a switch moved the broker to, whose own account event has not
        // been applied yet.
        AccountLists& kept = fetched_for_later[fetched.account_id];
        if (lists.positions) {
            kept.positions = std::move(lists.positions);
        }
        if (lists.orders) {
            kept.orders = std::move(lists.orders);
        }
        return false;
    }
    const Apply apply{*this};
    bool changed = false;
    if (lists.positions) {
        changed = apply.take_positions(fetched.account_id, *lists.positions) || changed;
    }
    if (lists.orders) {
        changed = apply.take_orders(std::move(fetched.account_id), *lists.orders) || changed;
    }
    return changed;
}

}  // namespace velmora
