/*
 * Appends a readable text of a broker event to a string the caller owns. The overload for
 * BrokerEvent passes the active case to a visitor, which writes named fields through DebugStruct
 * or, for a case with one unnamed value, the wrapped form. Wrapped values and tuple elements go
 * through append_debug in turn. Text already in the string stays, and no state is kept between
 * calls.
 */
#include "broker/broker_event.hpp"

#include "types/debug_form.hpp"

namespace velmora::broker_event {
namespace {

using types::DebugStruct;

// "Name(value)": the form of a case that carries one unnamed value.
template <class T>
void append_wrapped(std::string& out, std::string_view name, const T& value) {
    using types::append_debug;
    out += name;
    out += '(';
    // The unqualified call, with the using-declaration above, finds the overloads in types and, by
    // argument-dependent lookup, those declared beside the value's own type. Qualifying it with
    // types:: would lose the second group.
    append_debug(out, value);
    out += ')';
}

// "(a, b, c)".
template <class... T>
void append_tuple(std::string& out, const T&... values) {
    using types::append_debug;
    // Empty before the first value and a comma with a space from then on. The comma fold runs left
    // to right, so three values get two separators and none trails.
    const char* separator = "";
    out += '(';
    ((out += separator, append_debug(out, values), separator = ", "), ...);
    out += ')';
}

// There is no catch-all overload, so a case added to BrokerEvent stops the std::visit below from
// compiling until it gets its own operator here.
struct AppendEvent {
    std::string& out;

    void operator()(const Accounts& e) const {
        DebugStruct(out, "Accounts")
            .field("current_account", e.current_account)
            .field("available_accounts", e.available_accounts);
    }
    void operator()(const AccountSwitched& e) const {
        DebugStruct(out, "AccountSwitched").field("account_id", e.account_id);
    }
    void operator()(const AccountMetrics& e) const {
        DebugStruct(out, "AccountMetrics")
            .field("account_id", e.account_id)
            .field("metrics", e.metrics);
    }
    // The text leaves out only_changed, so a list of changed orders reads the same here as a
    // complete one.
    void operator()(const Orders& e) const {
        DebugStruct(out, "Orders").field("account_id", e.account_id).field("orders", e.orders);
    }
    void operator()(const Positions& e) const {
        DebugStruct(out, "Positions")
            .field("account_id", e.account_id)
            .field("positions", e.positions);
    }
    void operator()(const Instruments& e) const {
        append_wrapped(out, "Instruments", e.instruments);
    }
    void operator()(const PriceUpdate& e) const { append_wrapped(out, "PriceUpdate", e.quote); }
    void operator()(const ShortLocateDestinations& e) const {
        append_wrapped(out, "ShortLocateDestinations", e.destinations);
    }
    void operator()(const ShortLocateUpdate& e) const {
        append_wrapped(out, "ShortLocateUpdate", e.request);
    }
    void operator()(const OrderRejection& e) const {
        DebugStruct(out, "OrderRejection")
            .field("order_code", e.order_code)
            .field("symbol", e.symbol)
            .field("reason", e.reason);
    }
    void operator()(const DepthUpdate& e) const {
        DebugStruct(out, "DepthUpdate")
            .field("symbol", e.symbol)
            .field("bids", e.bids)
            .field("asks", e.asks);
    }
    void operator()(const Trade& e) const {
        DebugStruct(out, "Trade")
            .field("symbol", e.symbol)
            .field("time_ms", e.time_ms)
            .field("price", e.price)
            .field("size", e.size)
            .field("exchange", e.exchange);
    }
    void operator()(const DefaultRoutes& e) const {
        append_wrapped(out, "DefaultRoutes", e.routes);
    }
    void operator()(const UserSettings& e) const {
        append_wrapped(out, "UserSettings", e.settings);
    }
    void operator()(const Heartbeat&) const { DebugStruct(out, "Heartbeat"); }
    void operator()(const MarketLink& e) const {
        DebugStruct(out, "MarketLink").field("down", e.down);
    }
};

}  // namespace

// Levels and venues are plain tuples on the wire and print as tuples: (price, size, venues).
void append_debug(std::string& out, const DepthVenue& venue) {
    append_tuple(out, venue.venue, venue.size);
}

void append_debug(std::string& out, const DepthLevel& level) {
    append_tuple(out, level.price, level.size, level.venues);
}

void append_debug(std::string& out, const BrokerEvent& event) {
    // The visitor holds the string by reference and lives only for this call. A variant left
    // without a value by an exception makes std::visit throw std::bad_variant_access.
    std::visit(AppendEvent{out}, event);
}

}  // namespace velmora::broker_event
