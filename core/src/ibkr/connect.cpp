/*
 * Connects to a TWS gateway and assembles a BrokerSession from an AppState, a handle and a
 * streamer around one client. The order of steps matters: the managed accounts come first, one is
 * selected, and the live-account guard judges it before positions or orders are fetched and
 * subscriptions opened. The state is filled along the way and moved into the session last. A
 * failed step ends the connect with an error, except for the account summary, which may be
 * missing.
 */
#include "ibkr/connect.hpp"

#include <algorithm>
#include <memory>

#include "diagnostics.hpp"
#include "ibkr/client_id.hpp"
#include "ibkr/fetchers.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/streamer.hpp"
#include "ibkr/texts.hpp"
#include "ibkr/types/account.hpp"

namespace velmora::ibkr {

namespace {

// The configured account when the login manages it (exact match), else the login's first one.
const std::string& select_account(const std::vector<std::string>& managed,
                                  const std::optional<std::string>& configured) {
    // A configured account that the login does not manage is no error here: with A and B managed
    // and C configured, the result is A. The guard later judges the account chosen here, not the
    // configured one.
    if (configured) {
        const auto found = std::ranges::find(managed, *configured);
        if (found != managed.end()) {
            return *found;
        }
    }
    // The list must not be empty, since front() would then be undefined; connect returns an error
    // for an empty list beforehand. The result refers into the list, so connect copies it.
    return managed.front();
}

AppState accounts_state(const std::vector<std::string>& managed, const std::string& selected) {
    broker_event::Accounts accounts;
    accounts.current_account = types::account_from_ibkr(selected);
    for (const std::string& code : managed) {
        accounts.available_accounts.push_back(types::account_from_ibkr(code));
    }
    AppState state;
    state.apply(std::move(accounts));
    return state;
}

// Refuses a live account unless the configuration allows live trading.
Result<void> guard_live_account(const AppState& state, bool allow_live) {
    if (allow_live || !state.current_account) {
        return {};
    }
    const Account& account = *state.current_account;
    // An unset flag does not equal true, so an account of unknown kind is refused just like a live
    // one.
    if (account.paper_money == true) {
        return {};
    }
    return std::unexpected(Error::live_account_guard(account.id, account.paper_money));
}

// Positions, open orders and figures of the selected account; answers the open-order entries for
// the order stream. A positions or open-orders fetch that fails fails the connect with its own
// text: an empty table would say the account holds nothing. Figures that cannot be fetched stay
// absent (the P&L stream fills them in).
Result<std::vector<stream::OpenOrderEntry>> fill_initial_state(AppState& state,
                                                               tws::TwsClient& client,
                                                               const std::string& account) {
    auto positions = fetch_positions(client, account);
    if (!positions) {
        return std::unexpected(std::move(positions.error()));
    }
    // A fetch that succeeds with no rows is not an error; it just applies no event. The orders
    // below follow the same rule.
    if (!positions->empty()) {
        state.apply(broker_event::Positions{account, std::move(*positions)});
    }
    auto entries = fetch_open_order_entries(client);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    if (!entries->empty()) {
        // The event gets the orders derived for this client and account, while the entries
        // themselves go back to the caller for the handle and the streamer.
        state.apply(
            broker_event::Orders{account, orders_of(*entries, client.client_id(), account)});
    }
    if (std::optional<AccountMetrics> metrics = fetch_account_summary(client, account)) {
        state.apply(broker_event::AccountMetrics{account, std::move(*metrics)});
    }
    return entries;
}

// Opens the two subscriptions of the stream threads and builds the session around `client`.
Result<BrokerSession> open_session(std::shared_ptr<tws::TwsClient> client,
                                   const std::string& account, AppState state,
                                   std::vector<stream::OpenOrderEntry> open_orders,
                                   const Timings& timings) {
    // The subscriptions are opened while `client` is still held here, before it is moved into the
    // handle. If one fails, the function returns without a session, and the earlier ones are
    // dropped with it.
    auto order_updates = client->order_updates();
    if (!order_updates) {
        return std::unexpected(
            Error::config(texts::order_stream_failure(order_updates.error().text())));
    }
    auto pnl_updates = client->pnl(account);
    if (!pnl_updates) {
        return std::unexpected(
            Error::config(texts::pnl_stream_failure(pnl_updates.error().text())));
    }
    auto link_changes = client->link_changes();
    if (!link_changes) {
        return std::unexpected(std::move(link_changes.error()));
    }

    // One flag shared by the handle and the streamer, so both see the same shutdown state.
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    auto handle = std::make_shared<IbkrHandle>(std::move(client), account, shutdown);
    // Has to come before the streamer is built, because the entries are moved into its parts.
    handle->remember_own_orders(open_orders);
    auto streamer = std::make_unique<IbkrStreamer>(StreamParts{
        handle, std::move(*order_updates), std::move(*pnl_updates), std::move(*link_changes),
        account, std::move(shutdown), std::move(open_orders), timings});
    return BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

}  // namespace

Result<BrokerSession> connect(const config::Config& config) {
    return connect(config, Timings{});
}

// The default applies only when no address is configured; an address that is set is used as it
// stands.
std::string gateway_address(const config::Config& config) {
    return config.broker.gateway_address.value_or(std::string(kDefaultGatewayAddress));
}

Result<BrokerSession> connect(const config::Config& config, const Timings& timings) {
    const std::string address = gateway_address(config);
    // Kept in a variable because a second call would give another id, and the log line, the
    // connection and the error text must agree. With a base of 7 and two earlier attempts the id
    // is 9.
    const std::int32_t client_id =
        next_client_id(config.broker.client_id.value_or(kDefaultClientId));
    diagnostics::write_line(texts::connecting_line(address, client_id));

    auto connected = tws::TwsClient::connect(address, client_id, timings.client);
    if (!connected) {
        return std::unexpected(
            Error::config(texts::connect_failure(address, client_id, connected.error().text())));
    }
    // From here on every return drops `client`, which closes the connection.
    std::shared_ptr<tws::TwsClient> client = std::move(*connected);
    diagnostics::write_line(texts::connected_line(client->server_version()));

    auto managed = client->managed_accounts();
    if (!managed) {
        return std::unexpected(
            Error::config(texts::managed_accounts_failure(managed.error().text())));
    }
    if (managed->empty()) {
        return std::unexpected(Error::config(std::string(texts::kNoManagedAccounts)));
    }
    const std::string account = select_account(*managed, config.account.id);
    AppState state = accounts_state(*managed, account);
    // Runs before the fetches and subscriptions, so a refused account gets no session and none of
    // its positions or orders are read.
    if (auto guarded = guard_live_account(state, config.account.allow_live); !guarded) {
        return std::unexpected(std::move(guarded.error()));
    }
    auto open_orders = fill_initial_state(state, *client, account);
    if (!open_orders) {
        return std::unexpected(std::move(open_orders.error()));
    }
    // The last use of `client`, the state and the entries here, so they are moved; the session
    // then keeps the connection alive through its handle.
    return open_session(std::move(client), account, std::move(state), std::move(*open_orders),
                        timings);
}

}  // namespace velmora::ibkr
