/*
 * Answers which account the state is showing, weeds outdated lists out of a refresh, and writes
 * the state as JSON. The stamps tie the refresh steps together: those saved in fetch_began are
 * compared with the present ones for the same account.
 */
#include "state/app_state.hpp"

#include <fmt/format.h>

#include "debug_switch.hpp"

namespace velmora {

std::optional<std::string> AppState::current_account_id() const {
    if (!current_account) {
        return std::nullopt;
    }
    return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
    return account_id.empty() || (current_account && current_account->id == account_id);
}

bool AppState::shows_metrics_of(std::string_view account_id) const {
    // The first test matters for an empty id, which is_current_account accepts even while no
    // account is current.
    return current_account && is_current_account(account_id);
}

ListStamps AppState::list_stamps_of(std::string_view account_id) const {
    const auto found = list_stamps.find(std::string(account_id));
    // An account without an entry counts as zero pushes, and asking adds no entry.
    return found == list_stamps.end() ? ListStamps{} : found->second;
}

void AppState::drop_outdated(FetchedLists& fetched) const {
    const ListStamps now = list_stamps_of(fetched.account_id);
    // Each kind is judged alone: with stamps 3 and 5 at the start and 4 and 5 now, positions are
    // dropped and orders stay.
    if (now.positions != fetched.fetch_began.positions) {
        fetched.lists.positions.reset();
    }
    if (now.orders != fetched.fetch_began.orders) {
        fetched.lists.orders.reset();
    }
}

bool AppState::has_user_route() const {
    return current_account &&
           user_settings.contains(state::stock_route_setting_key(current_account->id));
}

void write_json(json::Writer& w, const AppState& state) {
    using json::write_field;
    w.begin_object();
    write_field(w, "current_account", state.current_account);
    write_field(w, "accounts", state.accounts);
    write_field(w, "metrics", state.metrics);
    write_field(w, "positions", state.positions);
    write_field(w, "orders", state.orders);
    write_field(w, "instruments", state.instruments.list());
    write_field(w, "prices", state.prices);
    write_field(w, "connected", state.connected);
    write_field(w, "status", state.status);
    write_field(w, "short_locate_requests", state.short_locate_requests);
    w.end_object();
}

namespace state {

bool debug_enabled() {
    return debug::enabled(debug::Area::state);
}

std::string stock_route_setting_key(std::string_view account_id) {
    // The space before STOCK belongs to the key, and has_user_route needs an exact match.
    return fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", account_id);
}

}  // namespace state

}  // namespace velmora
