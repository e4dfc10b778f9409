// The session state of one broker login: accounts, the current account's figures, positions and
// orders, instruments, quotes, short locates, routes and settings. A broker's connect builds it
// and AppState::apply changes it; it has no lock of its own, so one thread at a time uses it
// (the connecting thread, then whoever holds the command layer's state lock).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/broker_event.hpp"
#include "json/writer.hpp"
#include "state/instrument_list.hpp"
#include "types/records.hpp"

namespace velmora {

inline constexpr std::string_view kStatusDisconnected = "Disconnected";

// How many pushed lists of each kind apply has taken for one account. A refresh reads them as its
// fetch begins; when they have moved on by the time the fetch returns, the broker pushed a list
// of that kind meanwhile, which is newer than the fetched one.
struct ListStamps {
    std::uint64_t positions = 0;
    std::uint64_t orders = 0;

    friend bool operator==(const ListStamps&, const ListStamps&) = default;
};

// One account's lists as a refresh fetched them; none where the broker's call failed or the
// broker does not fetch that list on request.
struct AccountLists {
    std::optional<std::vector<Position>> positions;
    std::optional<std::vector<Order>> orders;

    friend bool operator==(const AccountLists&, const AccountLists&) = default;
};

// What a refresh fetched, for the account it asked the broker for (empty: no account in
// particular), with that account's stamps as the fetch began.
struct FetchedLists {
    std::string account_id;
    ListStamps fetch_began;
    AccountLists lists;
};

// A default-constructed AppState is the empty state of a new connection: no current account,
// no metrics, every list and map empty, not connected, status "Disconnected".
struct AppState {
    std::optional<Account> current_account;
    std::vector<Account> accounts;
    std::optional<AccountMetrics> metrics;     // the current account's
    std::vector<Position> positions;           // the current account's
    std::vector<Order> orders;                 // the current account's
    state::InstrumentList instruments;         // at most one per symbol
    std::map<std::string, PriceQuote> prices;  // by symbol: the last known value of each field
    // Set only by the DXtrade handshake once its snapshot is complete; apply never changes them.
    bool connected = false;
    std::string status{kStatusDisconnected};
    // Not sent with the state: the page gets the destinations through their own event.
    std::vector<std::string> short_locate_destinations;
    std::vector<ShortLocateRequest> short_locate_requests;  // at most one per request id
    // The rest is not sent to the page.
    std::map<std::string, AccountMetrics> metrics_cache;  // the last metrics of every account
    std::map<std::string, std::map<std::string, std::string>> default_routes;
    std::map<std::string, std::string> user_settings;
    // Lists that arrived while no account was current, by account id.
    std::map<std::string, std::vector<Position>> buffered_positions;
    std::map<std::string, std::vector<Order>> buffered_orders;
    // The stamps of every account whose lists the broker pushed.
    std::map<std::string, ListStamps> list_stamps;
    // Lists a refresh fetched for an account other than the current one, kept until that account
    // becomes current: a switch's refresh can return before the broker's own account event is
    // applied. A pushed list of the same kind for that account is newer and drops the kept one.
    std::map<std::string, AccountLists> fetched_for_later;

    // A copy of the current account's id; nullopt while no account is current.
    std::optional<std::string> current_account_id() const;

    // True for the empty id (data of no account in particular) and for the current account's
    // exact id; while no account is current, for the empty id alone.
    bool is_current_account(std::string_view account_id) const;

    // Whether metrics sent for `account_id` are the ones to show: only while an account is
    // current, for its id or the empty id. With no current account the metrics bar stays empty
    // rather than show some other account's figures.
    bool shows_metrics_of(std::string_view account_id) const;

    // Whether user_settings holds the current account's stock route key, whatever its value.
    bool has_user_route() const;

    // Takes one broker event into the state. True when the page must be redrawn.
    bool apply(BrokerEvent event);
    // As apply(), taking what it needs out of `event` and leaving there what the state let go of
    // (the list a new one replaced), for the caller to free where it holds no lock.
    bool apply_in_place(BrokerEvent& event);

    // The stamps of `account_id`'s pushed lists, for a refresh about to fetch that account's.
    ListStamps list_stamps_of(std::string_view account_id) const;

    // Drops from `fetched` each list of a kind the broker pushed for the same account since the
    // fetch began: what the push brought is newer than what the fetch answered.
    void drop_outdated(FetchedLists& fetched) const;

    // Takes a refresh's lists, after drop_outdated, under the account they were fetched for:
    // the current account's (or, with the empty id, anyone's) replace the tables; while no
    // account is current they wait as pushed lists do; another account's are kept for when it
    // becomes current. True when the page must be redrawn.
    bool take_fetched(FetchedLists fetched);

    friend bool operator==(const AppState&, const AppState&) = default;
};

// The compact form the page renders: ten snake_case keys, the records in their own JSON forms.
void write_json(json::Writer& w, const AppState& state);

namespace state {

// Whether this module prints its "[state]" debug lines: VELMORA_DEBUG, read once per process.
bool debug_enabled();

// The user-settings key of an account's default stock route: "DEFAULT_ORDER_ROUTE_{id} STOCK".
std::string stock_route_setting_key(std::string_view account_id);

}  // namespace state

}  // namespace velmora
