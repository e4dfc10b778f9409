// One decoded DXtrade push message: what a push envelope holds once its type is known and its body
// read. Everything the decoder could not decode stays an Unhandled message with the envelope's own
// type and body. Plain values; they move between threads freely.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "dxtrade/types/market_data_wire.hpp"
#include "dxtrade/types/wire_records.hpp"
#include "json/value.hpp"
#include "types/records.hpp"

namespace velmora::dxtrade::types {

// Account id → instrument type (e.g. "STOCK") → route name.
using RouteMap = std::map<std::string, std::map<std::string, std::string>>;
using SettingsMap = std::map<std::string, std::string>;

// Wraps the variant in a struct so that the alternatives are nested names. Several share the same
// payload and differ only in type, which is what selects their conversion. Adding an alternative
// means extending both Variant and the visitor that makes broker events.
struct DxTradeMessage {
    struct Accounts {
        AccountsBody body;
        // Each alternative needs its own equality, since comparing the variant compares the
        // alternatives it holds.
        friend bool operator==(const Accounts&, const Accounts&) = default;
    };
    struct AccountSwitched {
        std::string account_id;  // "" when the platform named none
        friend bool operator==(const AccountSwitched&, const AccountSwitched&) = default;
    };
    struct AccountMetrics {
        std::string account_id;
        // Qualified because inside this struct the plain name means the struct itself, not the
        // core record.
        velmora::AccountMetrics metrics;
        friend bool operator==(const AccountMetrics&, const AccountMetrics&) = default;
    };
    // An empty order list still becomes one event, so consumers can learn that the account has no
    // orders.
    struct Orders {
        std::string account_id;
        std::vector<Order> orders;  // completed from the order's other fields
        friend bool operator==(const Orders&, const Orders&) = default;
    };
    // Like orders, passed on as one event for the account, even with no positions.
    struct Positions {
        std::string account_id;
        std::vector<Position> positions;
        friend bool operator==(const Positions&, const Positions&) = default;
    };
    struct Instruments {
        std::vector<Instrument> instruments;
        friend bool operator==(const Instruments&, const Instruments&) = default;
    };
    struct Quotes {
        std::vector<PriceQuote> quotes;
        friend bool operator==(const Quotes&, const Quotes&) = default;
    };
    // Holds price quotes rather than single prints, and becomes price updates just as Quotes does;
    // prints are in TimeAndSales.
    struct Trades {
        std::vector<PriceQuote> quotes;
        friend bool operator==(const Trades&, const Trades&) = default;
    };
    struct Summary {
        std::vector<PriceQuote> quotes;  // day summaries carry no price change: always empty
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    struct ShortLocateDestinations {
        std::vector<std::string> destinations;
        friend bool operator==(const ShortLocateDestinations&,
                               const ShortLocateDestinations&) = default;
    };
    struct ShortLocateUpdate {
        ShortLocateRequest request;
        friend bool operator==(const ShortLocateUpdate&, const ShortLocateUpdate&) = default;
    };
    // Fans out into one update event per request; an empty list produces nothing.
    struct ShortLocateOrders {
        std::vector<ShortLocateRequest> requests;
        friend bool operator==(const ShortLocateOrders&, const ShortLocateOrders&) = default;
    };
    struct DefaultRoutes {
        RouteMap routes;
        friend bool operator==(const DefaultRoutes&, const DefaultRoutes&) = default;
    };
    struct UserSettings {
        SettingsMap settings;
        friend bool operator==(const UserSettings&, const UserSettings&) = default;
    };
    // Holds books of any model as received; the choice of model is made during conversion to
    // events.
    struct Ladder {
        std::vector<LadderBookWire> books;
        friend bool operator==(const Ladder&, const Ladder&) = default;
    };
    // Prints stay grouped by symbol here and are flattened into single trades on conversion.
    struct TimeAndSales {
        std::vector<TimeAndSaleSymbolWire> symbols;
        friend bool operator==(const TimeAndSales&, const TimeAndSales&) = default;
    };
    struct OrderRejected {
        std::string order_code;
        std::string symbol;
        std::string reason;
        friend bool operator==(const OrderRejected&, const OrderRejected&) = default;
    };
    // Produces no broker event; type and body serve the debug line.
    struct Unhandled {
        std::string message_type;
        json::Value body;  // as received
        friend bool operator==(const Unhandled&, const Unhandled&) = default;
    };

    using Variant = std::variant<Accounts, AccountSwitched, AccountMetrics, Orders, Positions,
                                 Instruments, Quotes, Trades, Summary, ShortLocateDestinations,
                                 ShortLocateUpdate, ShortLocateOrders, DefaultRoutes, UserSettings,
                                 Ladder, TimeAndSales, OrderRejected, Unhandled>;

    // A default-constructed message holds the first alternative, Accounts, so the order in Variant
    // matters.
    Variant value;

    // Equal only when both hold the same alternative with equal contents: Quotes and Trades with
    // identical lists differ.
    friend bool operator==(const DxTradeMessage&, const DxTradeMessage&) = default;
};

}  // namespace velmora::dxtrade::types
