/*
 * Follows pushed frames all the way to the broker events the rest of the program receives. Each
 * case gives the raw frame and the exact events in order, and events_of runs it through
 * parse_atmosphere_frame and into_broker_events. An empty list of events is a meaningful
 * expectation: it says that the message is deliberately not news. Small builders supply the
 * expected records, including values the frame does not state but the conversion derives. The last
 * test skips the parser and checks the debug line for a message without a handler.
 */
#include "dxtrade/types/broker_events.hpp"

#include <gtest/gtest.h>

#include "dxtrade/types/atmosphere_frame.hpp"
#include "dxtrade/types/debug.hpp"
#include "json/parse.hpp"
#include "support/records.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade::types {
namespace {

namespace event = broker_event;
using test_support::StderrCapture;
using Events = std::vector<BrokerEvent>;

// Short locate requests without a time of their own take it from this clock, so it must match the
// text in locate below.
std::int64_t fixed_now() {
    return 1704164645000;
}  // 2024-01-02T03:04:05Z

// The whole road of one frame: frame → envelopes → messages → events.
Events events_of(std::string_view frame) {
    Events events;
    // Binding to the messages member keeps the temporary frame alive for the whole loop, so the
    // messages can be moved out of it.
    for (DxTradeMessage& message : parse_atmosphere_frame(frame, fixed_now).messages) {
        for (BrokerEvent& e : into_broker_events(std::move(message))) {
            events.push_back(std::move(e));
        }
    }
    return events;
}

Account account(std::string id, std::optional<bool> paper_money = std::nullopt) {
    Account a = test_support::account(std::move(id));
    a.paper_money = paper_money;
    return a;
}

// Argument order follows PriceQuote: bid, ask, last, timestamp, volume. An empty value means the
// push did not carry that field, which differs from zero.
PriceQuote price(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last, std::optional<std::int64_t> timestamp,
                 std::optional<std::int64_t> volume) {
    return {std::move(symbol), bid, ask, last, timestamp, volume};
}

// The order expected from the ORDERS push below, including what the push leaves out. The account
// comes from the envelope's accountId, the side SELL from the negative quantity, and tif repeats
// timeInForce. The issue time is createdTime as text: 1700000000000 ms is 2023-11-14T22:13:20Z.
// The instrument is AAPL although the push lists MSFT first.
Order completed_order() {
    Order o;
    o.account = "42";
    o.order_id = "98765";
    o.order_chain_id = "98765";
    o.quantity = -100.0;
    o.side = "SELL";
    o.instruments = *json::parse(R"({"MSFT": {}, "AAPL": {}})");
    o.instrument = "AAPL";
    o.time_in_force = "GTC";
    o.tif = "GTC";
    o.created_time = 1700000000000;
    o.issue_time = "2023-11-14T22:13:20Z";
    return o;
}

Position position() {
    // The push gives the instrument id as the number 4711, which has to arrive as text.
    Position p = test_support::position("U1", "4711");
    p.position_key->position_code = "P1";
    p.quantity = -100.0;
    return p;
}

Instrument instrument() {
    Instrument i = test_support::instrument("123", "AAPL");
    i.currency_precision = 2;
    i.additional_fields = std::map<std::string, std::string>{{"VELOCITY_EASY_TO_BORROW", "true"}};
    return i;
}

// Fills in the symbol, quantity and destination shared by the locate cases. The last value is the
// fixed clock, 1704164645000 ms, written as UTC text.
ShortLocateRequest locate(std::string id, ShortLocateStatus status,
                          std::optional<ShortLocateQuote> quote = std::nullopt) {
    return {std::move(id), "GME", 100, "LOC1", status, std::move(quote), "2024-01-02T03:04:05Z"};
}

struct RoadCase {
    std::string_view frame;
    Events events;
};

void expect_road(const std::vector<RoadCase>& cases) {
    for (const RoadCase& c : cases) {
        EXPECT_EQ(events_of(c.frame), c.events) << c.frame;
    }
}

TEST(PushToEvents, AccountsMetricsPositionsOrdersInstruments) {
    AccountMetrics metrics = test_support::equity(1000.0);
    metrics.open_pl = -5.5;
    // Numeric ids become text, so 12345 turns into "12345", and a null id becomes an empty string
    // without dropping the account. An ACCOUNTS body without fields still gives an event with no
    // current account and an empty list. The metric named unknown is ignored and does not spoil
    // the ones beside it.
    expect_road({
        {R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A-1","paperMoney":true},
             "availableAccounts":[{"id":12345},{"id":"A-1","currency":"USD"},{"id":null}]}})",
         {event::Accounts{account("A-1", true),
                          {account("12345"),
                           [] {
                               Account a = account("A-1");
                               a.currency = "USD";
                               return a;
                           }(),
                           account("")}}}},
        {R"({"type":"ACCOUNTS","body":{}})", {event::Accounts{std::nullopt, {}}}},
        {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A-7"}})",
         {event::AccountSwitched{"A-7"}}},
        {R"({"type":"ACCOUNT_METRICS","accountId":"A-1","body":{"allMetrics":
             {"equity":1000,"openPl":-5.5,"unknown":[1]}}})",
         {event::AccountMetrics{"A-1", metrics}}},
        {R"({"type":"POSITIONS","accountId":7,"body":[{"uid":"U1","positionKey":
             {"instrumentId":4711,"positionCode":"P1"},"quantity":-100}]})",
         {event::Positions{"7", {position()}}}},
        {R"({"type":"ORDERS","accountId":42,"body":[{"orderId":98765,"orderChainId":"98765",
             "quantity":-100,"instruments":{"MSFT":{},"AAPL":{}},"timeInForce":"GTC",
             "createdTime":1700000000000}]})",
         {event::Orders{"42", {completed_order()}}}},
        {R"({"type":"INSTRUMENTS","body":[{"id":123,"symbol":"AAPL","currencyPrecision":2,
             "additionalFields":{"VELOCITY_EASY_TO_BORROW":"true"}}]})",
         {event::Instruments{{instrument()}}}},
        // An empty instrument list is still news; an empty quote list is not.
        {R"({"type":"INSTRUMENTS","body":[]})", {event::Instruments{}}},
    });
}

TEST(PushToEvents, QuotesTradesAndSummaries) {
    // A quote's markPrice arrives as last and its date as the timestamp; a trade's time is the
    // timestamp too. The entry without a symbol is dropped while its neighbours stay, and one with
    // nothing but a symbol still gives an update. SUMMARY entries give no event even though they
    // name a symbol.
    expect_road({
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1,"ask":1.5,"markPrice":1.25,"date":9},
             {"bid":2},{"symbol":"C"}]})",
         {event::PriceUpdate{price("A", 1.0, 1.5, 1.25, 9, {})},
          event::PriceUpdate{price("C", {}, {}, {}, {}, {})}}},
        {R"({"type":"QUOTE","body":[]})", {}},
        {R"({"type":"TRADE","body":[{"symbol":"T","last":10.5,"volume":1000,"time":77,
             "quantity":5,"lastDirection":1}]})",
         {event::PriceUpdate{price("T", {}, {}, 10.5, 77, 1000)}}},
        {R"({"type":"SUMMARY","body":[{"symbol":"A","dayHigh":2,"openInterest":5}]})", {}},
    });
}

TEST(PushToEvents, OnlyTheOrderModelOfABookBecomesDepth) {
    // The filter must be exactly ORDER: the composite book and the lowercase order are both left
    // out. A market maker without a size counts as 0, as ARCA shows. A book without bids and asks
    // still gives an update with two empty sides.
    expect_road({
        {R"({"type":"LADDER","body":[
             {"orderBookSymbol":{"symbol":"MSFT","modelFilter":"COMPOSITE_REGIONAL"},
              "bids":[{"price":9,"size":1}]},
             {"orderBookSymbol":{"symbol":"MSFT","modelFilter":"ORDER"},
              "bids":[{"price":10.5,"size":300,"marketMakerTOs":[{"exchangeCode":"NSDQ","size":200},
                                                                {"exchangeCode":"ARCA"}]}],
              "asks":[{"price":10.75,"size":100}]},
             {"orderBookSymbol":{"symbol":"IBM","modelFilter":"order"}}]})",
         {event::DepthUpdate{
             "MSFT", {{10.5, 300, {{"NSDQ", 200}, {"ARCA", 0}}}}, {{10.75, 100, {}}}}}},
        {R"({"type":"LADDER","body":[{"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"}}]})",
         {event::DepthUpdate{"A", {}, {}}}},
    });
}

TEST(PushToEvents, TimeAndSalesFlattenToOneTradePerPrint) {
    // Two prints in one list become two trades that each repeat the symbol. A size may be
    // fractional, a missing exchange code becomes an empty string, and an empty or absent list
    // adds nothing.
    expect_road({
        {R"({"type":"TIME_AND_SALE","body":[
             {"symbol":"MSFT","list":[{"time":1,"price":10.25,"size":100,"exchangeCode":"Q"},
                                      {"time":2,"price":10.5,"size":0.5,"type":"X"}]},
             {"symbol":"IBM","list":[]}, {"symbol":"AAPL"}]})",
         {event::Trade{"MSFT", 1, 10.25, 100.0, "Q"}, event::Trade{"MSFT", 2, 10.5, 0.5, ""}}},
    });
}

TEST(PushToEvents, ShortLocatesSettingsRoutesAndRejections) {
    // A locate order without a state is Pending, a received offer is Quoted and REJECTED becomes
    // Failed, while a status push with DECLINED stays Declined. Despite its name, expiresIn is
    // read as a point in time: 1700000000000 becomes 2023-11-14T22:13:20Z. An unknown type and an
    // ORDERS body that is not a list both end without events.
    expect_road({
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["LOC1","LOC2"]}})",
         {event::ShortLocateDestinations{{"LOC1", "LOC2"}}}},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[
             {"orderId":1,"symbol":"GME","requestedQuantity":100,"provider":"LOC1"},
             {"orderId":2,"symbol":"GME","requestedQuantity":100,"provider":"LOC1",
              "state":"LOCATE_OFFER_RECEIVED","offerQuantity":100,"offerPrice":0.05,
              "totalPrice":5,"expiresIn":1700000000000},
             {"orderId":3,"symbol":"GME","requestedQuantity":100,"provider":"LOC1",
              "state":"REJECTED"}]})",
         {event::ShortLocateUpdate{locate("1", ShortLocateStatus::Pending)},
          event::ShortLocateUpdate{
              locate("2", ShortLocateStatus::Quoted,
                     ShortLocateQuote{100, 0.05, 5.0, "2023-11-14T22:13:20Z"})},
          event::ShortLocateUpdate{locate("3", ShortLocateStatus::Failed)}}},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[]})", {}},
        {R"({"type":"SHORT_LOCATE_STATUS","body":{"requestId":"R","symbol":"GME","quantity":100,
             "destination":"LOC1","status":"DECLINED"}})",
         {event::ShortLocateUpdate{locate("R", ShortLocateStatus::Declined)}}},
        {R"({"type":"USER_SETTINGS","body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}}})",
         {event::UserSettings{{{"DEFAULT_ORDER_ROUTE_A1 STOCK", "SMART"}}}}},
        {R"({"type":"CMEG_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":
             {"A1":{"STOCK":"SMART","OPTION":"X"}}}})",
         {event::DefaultRoutes{{{"A1", {{"OPTION", "X"}, {"STOCK", "SMART"}}}}}}},
        {R"({"type":"NEW_THING","body":{"x":1}})", {}},
        {R"({"type":"ORDERS","body":{"x":1}})", {}},
    });

    // Starts here so that it holds the output of the rejection alone. That line is expected
    // without any check of the debug switch, and the bar inside the reason must reach both the
    // event and the printed text uncut.
    StderrCapture capture;
    expect_road({
        {R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{
             "orderStatus":"REJECTED","rejectReason":"Not enough | buying power",
             "symbol":"AAPL","orderCode":"C-9"}}]})",
         {event::OrderRejection{"C-9", "AAPL", "Not enough | buying power"}}},
    });
    EXPECT_EQ(capture.text(),
              "[ws] ORDER REJECTED: symbol=AAPL reason=Not enough | buying power\n");
}

TEST(PushToEvents, OneFrameMayCarrySeveralMessages) {
    const std::string quote = R"({"type":"QUOTE","body":[{"symbol":"A","bid":1}]})";
    const std::string trade = R"({"type":"TRADE","body":[{"symbol":"A","last":2}]})";
    // The second length follows the first envelope with no bar between them, as in a batched push.
    // The two updates for the same symbol stay separate and in frame order; the bid is not carried
    // into the second.
    const std::string frame = "0f8fad5b-d9cb-469f-a165-70867728950e|" +
                              std::to_string(quote.size()) + "|" + quote +
                              std::to_string(trade.size()) + "|" + trade;
    EXPECT_EQ(events_of(frame), (Events{event::PriceUpdate{price("A", 1.0, {}, {}, {}, {})},
                                        event::PriceUpdate{price("A", {}, {}, 2.0, {}, {})}}));
}

TEST(PushToEventsDebugLines, UnhandledMessagesAreNamedWithTheirBodyCutByCharacters) {
    if (!debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    std::string long_text;
    for (int i = 0; i < 250; ++i) {
        long_text += "\xC3\xA9";  // é: two bytes, one character
    }
    const std::string body_json = R"({"note":")" + long_text + R"("})";
    StderrCapture capture;
    // Builds the message directly, so the output holds no lines from the frame parser, which
    // prints its own while debugging is on.
    const Events events =
        into_broker_events({DxTradeMessage::Unhandled{"NEW_THING", *json::parse(body_json)}});
    EXPECT_TRUE(events.empty());
    // The 9 characters of {"note":" and 191 of the 250 é: 200 characters, 391 bytes.
    EXPECT_EQ(capture.text(), "[ws] Unhandled message type=NEW_THING body=" +
                                  body_json.substr(0, 9 + 2 * 191) + "\n");
}

}  // namespace
}  // namespace velmora::dxtrade::types
