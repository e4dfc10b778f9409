// One change pushed by a broker: the stream threads produce events, the event pump moves them
// through the event channel and AppState::apply consumes them. Events are plain values, safe to
// move between threads. Each case is its own struct; BrokerEvent is the closed sum of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "types/records.hpp"

namespace velmora {

namespace broker_event {

// The accounts of the login and which one is current (none when the broker did not say).
struct Accounts {
    std::optional<Account> current_account;
    std::vector<Account> available_accounts;
    friend bool operator==(const Accounts&, const Accounts&) = default;
};

// The broker now trades on this account.
struct AccountSwitched {
    std::string account_id;
    friend bool operator==(const AccountSwitched&, const AccountSwitched&) = default;
};

// New figures of one account; an empty id means "whichever account is current".
struct AccountMetrics {
    std::string account_id;
    velmora::AccountMetrics metrics;
    friend bool operator==(const AccountMetrics&, const AccountMetrics&) = default;
};

// The complete current order list of one account (the id may be empty); with `only_changed`,
// only the orders that changed since the account's last list, each to replace the order of its
// key (Order::order_chain_id, else order_id) in that list, the others staying as they are.
struct Orders {
    std::string account_id;
    std::vector<Order> orders;
    bool only_changed = false;
    friend bool operator==(const Orders&, const Orders&) = default;
};

// The complete current position list of one account (the id may be empty).
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
    friend bool operator==(const Positions&, const Positions&) = default;
};

struct Instruments {
    std::vector<Instrument> instruments;
    friend bool operator==(const Instruments&, const Instruments&) = default;
};

// A quote change of one symbol; an absent field means "unchanged".
struct PriceUpdate {
    PriceQuote quote;
    friend bool operator==(const PriceUpdate&, const PriceUpdate&) = default;
};

// The destination codes offered for short locates.
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
    friend bool operator==(const ShortLocateDestinations&,
                           const ShortLocateDestinations&) = default;
};

// The new state of one short-locate request.
struct ShortLocateUpdate {
    ShortLocateRequest request;
    friend bool operator==(const ShortLocateUpdate&, const ShortLocateUpdate&) = default;
};

// The broker rejected an order; either identifier may be empty.
struct OrderRejection {
    std::string order_code;
    std::string symbol;
    std::string reason;
    friend bool operator==(const OrderRejection&, const OrderRejection&) = default;
};

// One venue's share of a book level.
struct DepthVenue {
    std::string venue;
    std::int64_t size = 0;
    friend bool operator==(const DepthVenue&, const DepthVenue&) = default;
};

struct DepthLevel {
    double price = 0.0;
    std::int64_t size = 0;
    std::vector<DepthVenue> venues;  // the venues that make up the level
    friend bool operator==(const DepthLevel&, const DepthLevel&) = default;
};

// The order book of one symbol.
struct DepthUpdate {
    std::string symbol;
    std::vector<DepthLevel> bids;
    std::vector<DepthLevel> asks;
    friend bool operator==(const DepthUpdate&, const DepthUpdate&) = default;
};

// One time-and-sale print.
struct Trade {
    std::string symbol;
    std::int64_t time_ms = 0;  // epoch milliseconds
    double price = 0.0;
    double size = 0.0;
    std::string exchange;
    friend bool operator==(const Trade&, const Trade&) = default;
};

// Account id -> instrument type (e.g. "STOCK") -> route name.
struct DefaultRoutes {
    std::map<std::string, std::map<std::string, std::string>> routes;
    friend bool operator==(const DefaultRoutes&, const DefaultRoutes&) = default;
};

// The broker's stored user settings, key -> value.
struct UserSettings {
    std::map<std::string, std::string> settings;
    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// The stream saw no message within its read time-out; the connection is still open.
struct Heartbeat {
    friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

// The broker's own link to its market went down or came back (Interactive Brokers: the
// gateway's connection to IB); the session stays connected either way. While the link is down
// `down` holds the status to show and trading is refused; none once it is up again.
struct MarketLink {
    std::optional<std::string> down;
    friend bool operator==(const MarketLink&, const MarketLink&) = default;
};

}  // namespace broker_event

using BrokerEvent =
    std::variant<broker_event::Accounts, broker_event::AccountSwitched,
                 broker_event::AccountMetrics, broker_event::Orders, broker_event::Positions,
                 broker_event::Instruments, broker_event::PriceUpdate,
                 broker_event::ShortLocateDestinations, broker_event::ShortLocateUpdate,
                 broker_event::OrderRejection, broker_event::DepthUpdate, broker_event::Trade,
                 broker_event::DefaultRoutes, broker_event::UserSettings, broker_event::Heartbeat,
                 broker_event::MarketLink>;

namespace broker_event {

// Debug forms for the pump's diagnostic lines, e.g. `Orders { account_id: "A1", orders: [...] }`,
// `PriceUpdate(PriceQuote { ... })`, `Heartbeat`.
void append_debug(std::string& out, const DepthVenue& venue);
void append_debug(std::string& out, const DepthLevel& level);
void append_debug(std::string& out, const BrokerEvent& event);

}  // namespace broker_event

}  // namespace velmora
