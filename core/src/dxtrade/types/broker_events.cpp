/*
 * Converts one decoded push message into zero or more broker events by visiting its variant.
 * Messages carrying a single state, such as orders or positions, become exactly one event even
 * when their list is empty; lists of quotes, books, prints or short-locate requests fan out into
 * one event per element kept, in their original order. Payloads are taken by value and moved from
 * stage to stage, so an element is spent once its event exists. The account conversion is shared
 * with the accounts message.
 */
#include "dxtrade/types/broker_events.hpp"

#include <fmt/format.h>

#include <utility>

#include "diagnostics.hpp"
#include "dxtrade/types/debug.hpp"
#include "dxtrade/types/envelope.hpp"
#include "json/writer.hpp"
#include "text/utf8.hpp"

namespace velmora::dxtrade::types {
namespace {

namespace event = broker_event;
using Message = DxTradeMessage;
using Events = std::vector<BrokerEvent>;

// A compile-time constant, so fmt can check the placeholders against the arguments when the call
// is compiled.
constexpr std::string_view kUnhandledLine = "[ws] Unhandled message type={} body={}";
constexpr std::size_t kUnhandledBodyChars = 200;

// The order-book subscription asks for two models; only the order book itself becomes depth.
constexpr std::string_view kOrderBookModel = "ORDER";

// Built by emplacing because an initializer list has const elements and would copy the event
// instead of moving it.
template <class Event>
Events one(Event e) {
    Events events;
    events.emplace_back(std::move(e));
    return events;
}

// Serves quotes, last trades and day summaries alike; an empty list gives no events.
Events price_updates(std::vector<PriceQuote> quotes) {
    Events events;
    events.reserve(quotes.size());
    for (PriceQuote& quote : quotes) {
        events.emplace_back(event::PriceUpdate{std::move(quote)});
    }
    return events;
}

// Keeps the order of the levels and, within each, of the venues.
std::vector<event::DepthLevel> depth_levels(std::vector<LadderLevelWire> levels) {
    std::vector<event::DepthLevel> out;
    out.reserve(levels.size());
    for (LadderLevelWire& level : levels) {
        // The reference stays valid while this level is filled, since nothing else is appended to
        // the list until the next turn.
        event::DepthLevel& depth = out.emplace_back();
        depth.price = level.price;
        depth.size = level.size;
        depth.venues.reserve(level.market_maker_tos.size());
        for (LadderExchangeWire& venue : level.market_maker_tos) {
            depth.venues.push_back({std::move(venue.exchange_code), venue.size});
        }
    }
    return out;
}

// Books of other models are dropped without a trace: an "ORDER" and a "COMPOSITE_REGIONAL" book
// for one symbol give a single depth update.
Events depth_updates(std::vector<LadderBookWire> books) {
    Events events;
    for (LadderBookWire& book : books) {
        if (book.order_book_symbol.model_filter != kOrderBookModel) {
            continue;
        }
        // Both sides have the same type, so swapping bids and asks here would still compile.
        events.emplace_back(event::DepthUpdate{std::move(book.order_book_symbol.symbol),
                                               depth_levels(std::move(book.bids)),
                                               depth_levels(std::move(book.asks))});
    }
    return events;
}

// Flattens prints grouped by symbol: groups of two and three prints give five events, the first
// group's two leading. A symbol with an empty list gives none.
Events trades(std::vector<TimeAndSaleSymbolWire> symbols) {
    Events events;
    for (TimeAndSaleSymbolWire& symbol : symbols) {
        for (TimeAndSaleEntryWire& print : symbol.list) {
            // The symbol is copied because every later print of the group needs it too; a missing
            // exchange code becomes "".
            events.emplace_back(event::Trade{symbol.symbol, print.time, print.price, print.size,
                                             std::move(print.exchange_code).value_or("")});
        }
    }
    return events;
}

Events unhandled(const Message::Unhandled& message) {
    // The guard spares turning a possibly large body into text when the line would not be written.
    if (debug_enabled()) {
        const std::string body = json::to_text(message.body);
        diagnostics::write_line(fmt::format(kUnhandledLine, message.message_type,
                                            text::char_prefix(body, kUnhandledBodyChars)));
    }
    return {};
}

// One overload per alternative of the message variant; std::visit does not compile if an
// alternative has none that accepts it.
struct ToEvents {
    Events operator()(Message::Accounts m) const {
        event::Accounts accounts;
        // Without a current account the event's field keeps its initial state, and the available
        // accounts are still converted.
        if (m.body.current_account) {
            accounts.current_account = into_normalized(std::move(*m.body.current_account));
        }
        accounts.available_accounts.reserve(m.body.available_accounts.size());
        for (DxTradeAccount& account : m.body.available_accounts) {
            accounts.available_accounts.push_back(into_normalized(std::move(account)));
        }
        return one(std::move(accounts));
    }
    Events operator()(Message::AccountSwitched m) const {
        return one(event::AccountSwitched{std::move(m.account_id)});
    }
    Events operator()(Message::AccountMetrics m) const {
        return one(event::AccountMetrics{std::move(m.account_id), std::move(m.metrics)});
    }
    Events operator()(Message::Orders m) const {
        return one(event::Orders{std::move(m.account_id), std::move(m.orders)});
    }
    Events operator()(Message::Positions m) const {
        return one(event::Positions{std::move(m.account_id), std::move(m.positions)});
    }
    Events operator()(Message::Instruments m) const {
        return one(event::Instruments{std::move(m.instruments)});
    }
    Events operator()(Message::Quotes m) const { return price_updates(std::move(m.quotes)); }
    // Last trades update the price; trade events come from time and sales instead.
    Events operator()(Message::Trades m) const { return price_updates(std::move(m.quotes)); }
    Events operator()(Message::Summary m) const { return price_updates(std::move(m.quotes)); }
    Events operator()(Message::ShortLocateDestinations m) const {
        return one(event::ShortLocateDestinations{std::move(m.destinations)});
    }
    Events operator()(Message::ShortLocateUpdate m) const {
        return one(event::ShortLocateUpdate{std::move(m.request)});
    }
    // Each request becomes the same event as a single short-locate update, so consumers handle one
    // form only.
    Events operator()(Message::ShortLocateOrders m) const {
        Events events;
        events.reserve(m.requests.size());
        for (ShortLocateRequest& request : m.requests) {
            events.emplace_back(event::ShortLocateUpdate{std::move(request)});
        }
        return events;
    }
    Events operator()(Message::DefaultRoutes m) const {
        return one(event::DefaultRoutes{std::move(m.routes)});
    }
    Events operator()(Message::UserSettings m) const {
        return one(event::UserSettings{std::move(m.settings)});
    }
    Events operator()(Message::Ladder m) const { return depth_updates(std::move(m.books)); }
    Events operator()(Message::TimeAndSales m) const { return trades(std::move(m.symbols)); }
    Events operator()(Message::OrderRejected m) const {
        // Filled by position with values of one type: code, symbol, reason. Reordering them would
        // go unnoticed by the compiler.
        return one(event::OrderRejection{std::move(m.order_code), std::move(m.symbol),
                                         std::move(m.reason)});
    }
    Events operator()(Message::Unhandled m) const { return unhandled(m); }
};

}  // namespace

Account into_normalized(DxTradeAccount account) {
    Account out;
    // The platform id may be text or a number; 42 and "42" both become the text 42.
    out.id = value_to_string(account.id);
    out.account_code = std::move(account.account_code);
    out.paper_money = account.paper_money;
    out.cash_type = std::move(account.cash_type);
    out.trade_asset_types = std::move(account.trade_asset_types);
    out.currency = std::move(account.currency);
    return out;
}

std::vector<BrokerEvent> into_broker_events(DxTradeMessage message) {
    // Visiting the moved variant hands each overload an rvalue, so its by-value parameter is moved
    // into; without the move whole lists would be copied.
    return std::visit(ToEvents{}, std::move(message.value));
}

}  // namespace velmora::dxtrade::types
