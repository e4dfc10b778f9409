/*
 * Turns one envelope into one message by looking its type text up in a table of routes and running
 * that route's decode step. A step reads the body into a wire record, reshapes it where needed and
 * returns the matching variant, or none when it cannot. The steps share a Decoding that borrows
 * the envelope as const, so after a none the type and body are still whole and into_message moves
 * them into Unhandled. A new message type needs a step with the common signature and a row in the
 * table.
 */
#include "dxtrade/types/message_decoding.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "diagnostics.hpp"
#include "dxtrade/types/debug.hpp"
#include "dxtrade/types/order_completion.hpp"
#include "dxtrade/types/order_rejection.hpp"
#include "dxtrade/types/quote_decoding.hpp"
#include "dxtrade/types/short_locate_decoding.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "types/debug_form.hpp"

namespace velmora::dxtrade::types {
namespace {

using Message = DxTradeMessage;
using Decoded = std::optional<Message::Variant>;

// The decoder's diagnostic lines; all but the rejection line are debug-only.
constexpr std::string_view kRawBodyLine = "[ws] {} raw body: {}";
// Used with fmt::runtime, like the settings line below: the first placeholder takes the message
// type, the second the reader's error text.
constexpr std::string_view kFailedBodyLine = "[ws] Failed to parse {} body: {}";
constexpr std::string_view kFailedSettingsLine = "[ws] Failed to parse {}: {}";
constexpr std::string_view kAccountSwitchedLine = "[ws] ACCOUNT_SWITCHED to {}";
constexpr std::string_view kFailedConversionLine =
    "[ws] Failed to convert {} body to ShortLocateRequest";
constexpr std::string_view kDefaultRoutesLine = "[ws] DEFAULT_ROUTES: {}";
constexpr std::string_view kUserSettingsLine = "[ws] USER_SETTINGS: {} keys";
constexpr std::string_view kOrderRejectedLine = "[ws] ORDER REJECTED: symbol={} reason={}";

// Only the formatting is skipped when debugging is off; the arguments are evaluated by the caller
// regardless. Arguments that are costly to build therefore need their own debug_enabled() test at
// the call.
template <class... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_enabled()) {
        diagnostics::write_line(fmt::format(format, std::forward<Args>(args)...));
    }
}

// What every decoding step may look at. The envelope's body is read in place and never changed,
// so that an Unhandled message can carry it exactly as received.
struct Decoding {
    // Refers to into_message's own parameter, so a Decoding must not outlive that call.
    const WsEnvelope& envelope;
    // The one member a step may move from. That is why steps take Decoding by non-const reference,
    // and it works because a single step runs per envelope.
    std::string account_text;
    const EpochClock& now;
    std::string_view failure_line;
};

// The body read as `Record`; on failure the route's failure line (debug) and none.
template <class Record>
std::optional<Record> read_body(const Decoding& d) {
    // Gives a fresh record and leaves the body alone, so a step can still give up after a
    // successful read without harming the Unhandled fallback.
    auto read = json::read_as<Record>(d.envelope.body);
    if (!read) {
        // The line comes from the route and is known only at run time, so fmt cannot check it
        // while compiling. A failure line with a third placeholder would make fmt throw here, and
        // only while debugging is on.
        debug_line(fmt::runtime(d.failure_line), d.envelope.type, read.error().message);
        return std::nullopt;
    }
    return std::move(*read);
}

// Each converted entry that gives a record, in body order.
template <class Out, class Wire, class Convert>
std::vector<Out> convert_each(std::vector<Wire> entries, Convert convert) {
    // Entries are taken by value so that each can be moved into `convert`, which must return
    // something that tests as a bool and dereferences to an Out. Skipped entries leave no gap:
    // three entries of which the second gives none become two records.
    std::vector<Out> out;
    out.reserve(entries.size());
    for (Wire& entry : entries) {
        if (auto converted = convert(std::move(entry))) {
            out.push_back(std::move(*converted));
        }
    }
    return out;
}

Decoded decode_accounts(Decoding& d) {
    auto body = read_body<AccountsBody>(d);
    if (!body) {
        return std::nullopt;
    }
    return Message::Accounts{std::move(*body)};
}

// Has no failing path: a body that is no object, or whose "accountId" is missing or not text,
// still gives AccountSwitched, with an empty id. {"accountId": 42} is such a case, as the number
// is not converted.
Decoded decode_account_switched(Decoding& d) {
    const json::Object* object = d.envelope.body.as_object();
    const json::Value* id = object ? object->find("accountId") : nullptr;
    const std::string* text = id ? id->as_string() : nullptr;
    std::string account_id = text ? *text : std::string();
    debug_line(kAccountSwitchedLine, account_id);
    return Message::AccountSwitched{std::move(account_id)};
}

Decoded decode_account_metrics(Decoding& d) {
    auto body = read_body<AccountMetricsBody>(d);
    // A body that reads well but holds no metrics also ends as Unhandled, and without a diagnostic
    // line, since read_body reports only failed reads.
    if (!body || !body->all_metrics) {
        return std::nullopt;
    }
    return Message::AccountMetrics{std::move(d.account_text), std::move(*body->all_metrics)};
}

Decoded decode_orders(Decoding& d) {
    auto orders = read_body<std::vector<Order>>(d);
    if (!orders) {
        return std::nullopt;
    }
    // complete_order only views account_text, so this loop has to finish before the text is moved
    // into the message below.
    for (Order& order : *orders) {
        complete_order(order, d.account_text);
    }
    return Message::Orders{std::move(d.account_text), std::move(*orders)};
}

Decoded decode_positions(Decoding& d) {
    auto positions = read_body<std::vector<Position>>(d);
    if (!positions) {
        return std::nullopt;
    }
    return Message::Positions{std::move(d.account_text), std::move(*positions)};
}

// Quotes without a symbol are dropped one by one. If that leaves none, the result is still a
// Quotes message with an empty list, not Unhandled.
Decoded decode_quotes(Decoding& d) {
    auto quotes = read_body<std::vector<QuoteWire>>(d);
    if (!quotes) {
        return std::nullopt;
    }
    return Message::Quotes{convert_each<PriceQuote>(
        std::move(*quotes), [](QuoteWire q) { return into_price_quote(std::move(q)); })};
}

// Ends in the same PriceQuote records as decode_quotes, but under its own variant, so a receiver
// can tell a last trade from a quote.
Decoded decode_trades(Decoding& d) {
    auto trades = read_body<std::vector<TradeWire>>(d);
    if (!trades) {
        return std::nullopt;
    }
    return Message::Trades{convert_each<PriceQuote>(
        std::move(*trades), [](TradeWire t) { return into_price_quote(std::move(t)); })};
}

Decoded decode_summary(Decoding& d) {
    // Read so that a malformed body is still noticed; a summary changes no price.
    if (!read_body<std::vector<SummaryWire>>(d)) {
        // A malformed summary becomes Unhandled, while a readable one gives the empty Summary
        // below; the records themselves are discarded.
        return std::nullopt;
    }
    return Message::Summary{};
}

Decoded decode_short_locate_destinations(Decoding& d) {
    auto body = read_body<ShortLocateDestinationsBody>(d);
    if (!body) {
        return std::nullopt;
    }
    return Message::ShortLocateDestinations{std::move(body->destination_codes)};
}

Decoded decode_short_locate_orders(Decoding& d) {
    auto orders = read_body<std::vector<ShortLocateOrderWire>>(d);
    if (!orders) {
        return std::nullopt;
    }
    // Converting an order entry cannot fail, so the lambda wraps its result in an optional just to
    // suit convert_each. Every entry gives a request.
    return Message::ShortLocateOrders{convert_each<ShortLocateRequest>(
        std::move(*orders),
        [&](ShortLocateOrderWire o) { return std::optional(into_request(std::move(o), d.now)); })};
}

Decoded decode_short_locate_update(Decoding& d) {
    auto body = read_body<ShortLocateUpdateBody>(d);
    if (!body) {
        return std::nullopt;
    }
    auto request = into_request(std::move(*body), d.now);
    // The body read well but names no request, so read_body printed nothing and this step reports
    // the failure itself.
    if (!request) {
        debug_line(kFailedConversionLine, d.envelope.type);
        return std::nullopt;
    }
    return Message::ShortLocateUpdate{std::move(*request)};
}

Decoded decode_instruments(Decoding& d) {
    auto instruments = read_body<std::vector<Instrument>>(d);
    if (!instruments) {
        return std::nullopt;
    }
    return Message::Instruments{std::move(*instruments)};
}

Decoded decode_default_routes(Decoding& d) {
    auto body = read_body<DefaultRoutesBody>(d);
    if (!body) {
        return std::nullopt;
    }
    // Tested here as well as in debug_line so that the text of the whole map is not built when
    // debugging is off.
    if (debug_enabled()) {
        debug_line(kDefaultRoutesLine, velmora::types::debug_text(body->default_routes));
    }
    return Message::DefaultRoutes{std::move(body->default_routes)};
}

Decoded decode_user_settings(Decoding& d) {
    auto body = read_body<UserSettingsBody>(d);
    if (!body) {
        return std::nullopt;
    }
    // The size must be taken before the map is moved out on the next line. Only the number of
    // settings is printed, not their contents.
    debug_line(kUserSettingsLine, body->settings.size());
    return Message::UserSettings{std::move(body->settings)};
}

Decoded decode_ladder(Decoding& d) {
    auto books = read_body<std::vector<LadderBookWire>>(d);
    if (!books) {
        return std::nullopt;
    }
    return Message::Ladder{std::move(*books)};
}

Decoded decode_time_and_sales(Decoding& d) {
    auto symbols = read_body<std::vector<TimeAndSaleSymbolWire>>(d);
    if (!symbols) {
        return std::nullopt;
    }
    return Message::TimeAndSales{std::move(*symbols)};
}

// Searches the raw body instead of using read_body, so this route's failure line is never printed.
// A log push without a rejection passes on quietly as Unhandled.
Decoded decode_order_rejection(Decoding& d) {
    auto rejection = find_order_rejection(d.envelope.body);
    if (!rejection) {
        return std::nullopt;
    }
    // Always printed: a rejected order must be visible even without debugging.
    diagnostics::write_line(fmt::format(kOrderRejectedLine, rejection->symbol, rejection->reason));
    return std::move(*rejection);
}

struct Route {
    std::string_view type;
    // A plain function pointer, which lets the whole table be constexpr; a step gets its inputs
    // through the Decoding alone.
    Decoded (*decode)(Decoding&);
    // Set for orders, positions and short-locate requests; it asks for the received body to be
    // printed in debug mode before decoding starts.
    bool prints_raw_body;
    std::string_view failure_line;
};

// Tested in this order; the first exact match (case and length) decides.
constexpr auto kRoutes = std::to_array<Route>({
    {"ACCOUNTS", decode_accounts, false, kFailedBodyLine},
    {"ACCOUNT_SWITCHED", decode_account_switched, false, kFailedBodyLine},
    {"ACCOUNT_METRICS", decode_account_metrics, false, kFailedBodyLine},
    {"ORDERS", decode_orders, true, kFailedBodyLine},
    {"POSITIONS", decode_positions, true, kFailedBodyLine},
    {"QUOTE", decode_quotes, false, kFailedBodyLine},
    {"TRADE", decode_trades, false, kFailedBodyLine},
    {"SUMMARY", decode_summary, false, kFailedBodyLine},
    {"SHORT_LOCATE_DESTINATIONS", decode_short_locate_destinations, false, kFailedBodyLine},
    {"SHORT_LOCATE_ORDER", decode_short_locate_orders, true, kFailedBodyLine},
    {"SHORT_LOCATE_UPDATE", decode_short_locate_update, true, kFailedBodyLine},
    {"SHORT_LOCATE_QUOTE", decode_short_locate_update, true, kFailedBodyLine},
    {"SHORT_LOCATE_STATUS", decode_short_locate_update, true, kFailedBodyLine},
    {"SHORT_LOCATE_REQUEST", decode_short_locate_update, true, kFailedBodyLine},
    {"INSTRUMENTS", decode_instruments, false, kFailedBodyLine},
    {"CMEG_DEFAULT_BROKERAGE_ROUTING", decode_default_routes, false, kFailedSettingsLine},
    {"USER_SETTINGS", decode_user_settings, false, kFailedSettingsLine},
    {"LADDER", decode_ladder, false, kFailedBodyLine},
    {"TIME_AND_SALE", decode_time_and_sales, false, kFailedBodyLine},
    {"MESSAGE", decode_order_rejection, false, kFailedBodyLine},
});

// The result points into the static table, so it stays valid for the life of the program; null
// means that no step knows the type.
const Route* find_route(std::string_view type) {
    for (const Route& route : kRoutes) {
        if (route.type == type) {
            return &route;
        }
    }
    return nullptr;
}

}  // namespace

DxTradeMessage into_message(WsEnvelope envelope, const EpochClock& now) {
    std::string account_text = value_to_string(envelope.account_id);
    const Route* route = find_route(envelope.type);
    if (route != nullptr) {
        // Printed ahead of the decode step, so the body is on record even when decoding then
        // fails. The debug test also spares the cost of turning the body into text.
        if (route->prints_raw_body && debug_enabled()) {
            debug_line(kRawBodyLine, envelope.type, json::to_text(envelope.body));
        }
        Decoding decoding{envelope, std::move(account_text), now, route->failure_line};
        if (Decoded decoded = route->decode(decoding)) {
            return {std::move(*decoded)};
        }
    }
    // Reached for an unknown type and for a step that gave none. This is the only place that moves
    // from the envelope, after the last use of the Decoding that refers to it.
    return {Message::Unhandled{std::move(envelope.type), std::move(envelope.body)}};
}

}  // namespace velmora::dxtrade::types
