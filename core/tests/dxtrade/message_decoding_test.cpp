/*
 * Checks how a WebSocket envelope becomes a typed message, and what is written to standard error
 * on the way. A case goes through decode, which reads the envelope and hands it to into_message
 * with a fixed clock, so that timestamps filled in by the decoder can be compared exactly. The
 * tests cover bodies that cannot be decoded and stay Unhandled, where the account text comes from,
 * the fields derived for orders, and order rejections. Where the printed text matters,
 * decode_capturing wraps the same path. The last test runs only with debugging on, because it
 * checks the debug lines themselves.
 */
#include "dxtrade/types/message_decoding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "dxtrade/types/debug.hpp"
#include "json/parse.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade::types {
namespace {

using Message = DxTradeMessage;

constexpr std::int64_t kNowMs = 1704164645000;  // 2024-01-02T03:04:05Z
std::int64_t fixed_now() {
    return kNowMs;
}

// An envelope that cannot be read fails the expectation but is replaced by an empty one, so the
// remaining cases of a table still run.
Message decode(std::string_view envelope_text) {
    auto envelope = read_envelope(envelope_text);
    EXPECT_TRUE(envelope) << envelope_text;
    return into_message(envelope ? std::move(*envelope) : WsEnvelope{}, fixed_now);
}

// Decodes with standard error captured; returns the message and what was written.
std::pair<Message, std::string> decode_capturing(std::string_view envelope_text) {
    // The capture must exist before the decoding starts, and its text is taken only after the
    // message is complete.
    test_support::StderrCapture capture;
    Message message = decode(envelope_text);
    return {std::move(message), capture.text()};
}

// Starts from a default Order, so a case names just the fields it expects to be set. As whole
// orders are compared, a field the decoder fills without cause fails the case too.
Order order_with(std::function<void(Order&)> fill) {
    Order order;
    fill(order);
    return order;
}

// A body that does not fit its type is never dropped or half decoded: the message keeps the type
// text and the whole body. Types match exactly, so "orders" in lower case and "ORDERS " with a
// trailing space are both unknown.
TEST(MessageDecoding, UndecodableEnvelopesStayUnhandledWithTheirOwnBody) {
    struct Case {
        std::string_view envelope;
        std::string_view type;
        std::string_view body;
    };
    // The last case holds four MESSAGE entries that each miss being a rejection for one reason:
    // the status is in lower case, the status is FILLED, the category is not TRADE_LOG, or the
    // entry is a number and no object. Its body "null" is a marker for the loop below, not the
    // expected body.
    const Case cases[] = {
        {R"({"type":"orders","body":[]})", "orders", "[]"},
        {R"({"type":"ORDERS ","body":[]})", "ORDERS ", "[]"},
        {R"({"type":"NEW_THING","body":{"b":1,"a":[2]}})", "NEW_THING", R"({"a":[2],"b":1})"},
        {R"({"type":"ORDERS","body":{"orderId":1}})", "ORDERS", R"({"orderId":1})"},
        {R"({"type":"ORDERS","body":[{"version":3.0}]})", "ORDERS", R"([{"version":3.0}])"},
        {R"({"type":"ACCOUNT_METRICS","body":{}})", "ACCOUNT_METRICS", "{}"},
        {R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":null}})", "ACCOUNT_METRICS",
         R"({"allMetrics":null})"},
        {R"({"type":"ACCOUNT_METRICS","body":"x"})", "ACCOUNT_METRICS", R"("x")"},
        {R"({"type":"ACCOUNTS","body":[]})", "ACCOUNTS", "[]"},
        {R"({"type":"POSITIONS","body":[{"quantity":"100"}]})", "POSITIONS",
         R"([{"quantity":"100"}])"},
        {R"({"type":"INSTRUMENTS","body":[{"currencyPrecision":2.0}]})", "INSTRUMENTS",
         R"([{"currencyPrecision":2.0}])"},
        {R"({"type":"QUOTE","body":[{"date":5.0}]})", "QUOTE", R"([{"date":5.0}])"},
        {R"({"type":"TRADE","body":[{"lastDirection":"UP"}]})", "TRADE",
         R"([{"lastDirection":"UP"}])"},
        {R"({"type":"SUMMARY","body":{"symbol":"A"}})", "SUMMARY", R"({"symbol":"A"})"},
        {R"({"type":"LADDER","body":[{"bids":[]}]})", "LADDER", R"([{"bids":[]}])"},
        {R"({"type":"TIME_AND_SALE","body":[{"symbol":"A","list":[{"time":1}]}]})", "TIME_AND_SALE",
         R"([{"list":[{"time":1}],"symbol":"A"}])"},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":null}})",
         "SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":null})"},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[{"symbol":"A"}]})", "SHORT_LOCATE_ORDER",
         R"([{"symbol":"A"}])"},
        {R"({"type":"SHORT_LOCATE_QUOTE","body":{}})", "SHORT_LOCATE_QUOTE", "{}"},
        {R"({"type":"SHORT_LOCATE_STATUS","body":{"id":42}})", "SHORT_LOCATE_STATUS",
         R"({"id":42})"},
        {R"({"type":"USER_SETTINGS","body":{}})", "USER_SETTINGS", "{}"},
        {R"({"type":"CMEG_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A":null}}})",
         "CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A":null}})"},
        {R"({"type":"MESSAGE","body":{"messageCategory":"TRADE_LOG"}})", "MESSAGE",
         R"({"messageCategory":"TRADE_LOG"})"},
        {R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG",
             "parametersTO":{"orderStatus":"rejected","rejectReason":"x"}},
             {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"FILLED",
             "rejectReason":"x"}}, {"messageCategory":"OTHER","parametersTO":{
             "orderStatus":"REJECTED","rejectReason":"x"}}, 5]})",
         "MESSAGE", "null"},
    };
    for (const Case& c : cases) {
        auto [message, printed] = decode_capturing(c.envelope);
        auto expected_body = *json::parse(c.body);
        // A null here means the case did not spell out its body, so the expectation is taken from
        // the envelope itself.
        if (expected_body.is_null()) {  // the body as received, for the long ones
            expected_body = read_envelope(c.envelope)->body;
        }
        EXPECT_EQ(message, (Message{Message::Unhandled{std::string(c.type), expected_body}}))
            << c.envelope;
        // Silence is the rule with debugging off; with it on, several of these same failures print
        // a line, as the last test shows.
        EXPECT_EQ(printed, "") << c.envelope;
    }
}

// The envelope's account id may be text or a number, and 77 becomes "77"; without one the account
// is empty and the message is still decoded. ACCOUNT_SWITCHED goes the other way: it ignores the
// envelope's id, and a body that holds no text id gives an empty account instead of an Unhandled
// message.
TEST(MessageDecoding, AccountTextComesFromTheEnvelope) {
    struct Case {
        std::string_view envelope;
        Message expected;
    };
    AccountMetrics metrics;
    metrics.equity = 5.0;
    const Case cases[] = {
        {R"({"type":"ACCOUNT_METRICS","accountId":"A-1","body":{"allMetrics":{"equity":5}}})",
         {Message::AccountMetrics{"A-1", metrics}}},
        {R"({"type":"POSITIONS","accountId":77,"body":[]})", {Message::Positions{"77", {}}}},
        {R"({"type":"ORDERS","body":[]})", {Message::Orders{"", {}}}},
        // ACCOUNT_SWITCHED names the account inside its body only, and only as text.
        {R"({"type":"ACCOUNT_SWITCHED","accountId":"X","body":{"accountId":"A-7"}})",
         {Message::AccountSwitched{"A-7"}}},
        {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":123}})", {Message::AccountSwitched{""}}},
        {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":null}})",
         {Message::AccountSwitched{""}}},
        {R"({"type":"ACCOUNT_SWITCHED","body":["A-7"]})", {Message::AccountSwitched{""}}},
        {R"({"type":"ACCOUNT_SWITCHED"})", {Message::AccountSwitched{""}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.envelope), c.expected) << c.envelope;
    }
}

// Each derived field has a case where it is filled in and one where the order already carries it
// and the sent value stays. An order without a quantity gets no side.
TEST(MessageDecoding, OrdersAreCompletedWithoutOverwritingWhatWasSent) {
    struct Case {
        std::string_view order;
        std::string_view account_id;  // the envelope's, as JSON
        Order expected;
    };
    // The account id is pasted into the envelope unquoted, so 42 arrives as a JSON number and null
    // as a null, which leaves the order's account unset.
    const Case cases[] = {
        {R"({"quantity": -5})", "42", order_with([](Order& o) {
             // The side follows from the sign of the quantity, and the quantity itself keeps its
             // sign: -5 gives SELL with -5.0.
             o.account = "42";
             o.quantity = -5.0;
             o.side = "SELL";
         })},
        {R"({"quantity": 0, "account": "OWN"})", "42", order_with([](Order& o) {
             // Zero counts as a buy, and the order's own account wins over the envelope's 42.
             o.account = "OWN";
             o.quantity = 0.0;
             o.side = "BUY";
         })},
        {R"({"side": "SELL", "quantity": 5})", "null", order_with([](Order& o) {
             // A positive quantity would give BUY, but the side that was sent is kept.
             o.side = "SELL";
             o.quantity = 5.0;
         })},
        {R"({"instruments": {"MSFT": 1, "AAPL": 2}})", "null", order_with([](Order& o) {
             // The instrument is the first key in sorted order, not in the order received: MSFT
             // was sent first, yet AAPL is chosen. An empty map, as in the next case, leaves the
             // instrument unset.
             o.instrument = "AAPL";
             o.instruments = *json::parse(R"({"MSFT": 1, "AAPL": 2})");
         })},
        {R"({"instruments": {}, "instrument": null})", "null",
         order_with([](Order& o) { o.instruments = json::Value(json::Object{}); })},
        {R"({"instrument": "IBM", "instruments": {"AAPL": 2}})", "null", order_with([](Order& o) {
             o.instrument = "IBM";
             o.instruments = *json::parse(R"({"AAPL": 2})");
         })},
        {R"({"timeInForce": "GTC"})", "null", order_with([](Order& o) {
             // The time in force is copied to tif, and the field it came from stays set as well.
             o.tif = "GTC";
             o.time_in_force = "GTC";
         })},
        {R"({"tif": "DAY", "timeInForce": "GTC"})", "null", order_with([](Order& o) {
             o.tif = "DAY";
             o.time_in_force = "GTC";
         })},
        {R"({"createdTime": 1700000000000, "lastFillTime": 1700000001000,
             "modifiedTime": 1700000002000})",
         "null", order_with([](Order& o) {
             // The issue time comes from the creation time, and the transaction time from the last
             // fill in preference to the last change. Milliseconds become UTC text: 1700000000000
             // is 22:13:20, the fill one second later is 22:13:21, and the change at 22:13:22 is
             // not used.
             o.created_time = 1700000000000;
             o.last_fill_time = 1700000001000;
             o.modified_time = 1700000002000;
             o.issue_time = "2023-11-14T22:13:20Z";
             o.transaction_time = "2023-11-14T22:13:21Z";
         })},
        {R"({"modifiedTime": 1700000002000, "issueTime": "KEPT", "createdTime": 1})", "null",
         order_with([](Order& o) {
             // With no fill time, the transaction time falls back to the last change, 22:13:22.
             // The issue time that was sent stays, although a creation time is there to derive one
             // from.
             o.modified_time = 1700000002000;
             o.created_time = 1;
             o.issue_time = "KEPT";
             o.transaction_time = "2023-11-14T22:13:22Z";
         })},
    };
    for (const Case& c : cases) {
        // Doubled braces are fmt's escape for a literal brace; the single pairs take the account
        // id and the order.
        const std::string envelope =
            fmt::format(R"({{"type":"ORDERS","accountId":{},"body":[{}]}})", c.account_id, c.order);
        const Message message = decode(envelope);
        const auto* orders = std::get_if<Message::Orders>(&message.value);
        // Stops the test if the envelope stayed Unhandled, since the pointer is used right below.
        ASSERT_NE(orders, nullptr) << envelope;
        ASSERT_EQ(orders->orders.size(), 1u);
        EXPECT_EQ(orders->orders[0], c.expected) << c.order;
    }
}

TEST(MessageDecoding, MarketDataAndShortLocateBodies) {
    struct Case {
        std::string_view envelope;
        Message expected;
    };
    // A quote without a symbol is left out while its neighbours stay, so three entries give two
    // quotes. A SUMMARY body that reads gives an empty Summary, whatever values it held. For short
    // locates, a numeric orderId becomes text, a missing state means Pending, FILLED maps to
    // Accepted, and the missing time is filled from the fixed clock. The REQUEST and UPDATE types
    // both end as a ShortLocateUpdate.
    const Case cases[] = {
        {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1},{"bid":2},{"symbol":"C","markPrice":3}]})",
         {Message::Quotes{{{"A", 1.0, {}, {}, {}, {}}, {"C", {}, {}, 3.0, {}, {}}}}}},
        {R"({"type":"QUOTE","body":[]})", {Message::Quotes{}}},
        {R"({"type":"TRADE","body":[{"symbol":"T","last":2,"volume":9,"time":4}]})",
         {Message::Trades{{{"T", {}, {}, 2.0, 4, 9}}}}},
        {R"({"type":"SUMMARY","body":[{"symbol":"A","dayHigh":2}]})", {Message::Summary{}}},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["L1","L2"]}})",
         {Message::ShortLocateDestinations{{"L1", "L2"}}}},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})", {Message::ShortLocateDestinations{}}},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1},{"orderId":2,"state":"EXPIRED"}]})",
         {Message::ShortLocateOrders{
             {{"1", "", 0, "", ShortLocateStatus::Pending, {}, "2024-01-02T03:04:05Z"},
              {"2", "", 0, "", ShortLocateStatus::Expired, {}, "2024-01-02T03:04:05Z"}}}}},
        {R"({"type":"SHORT_LOCATE_REQUEST","body":{"requestId":"R","status":"FILLED"}})",
         {Message::ShortLocateUpdate{
             {"R", "", 0, "", ShortLocateStatus::Accepted, {}, "2024-01-02T03:04:05Z"}}}},
        {R"({"type":"SHORT_LOCATE_UPDATE","body":{"id":"U"}})",
         {Message::ShortLocateUpdate{
             {"U", "", 0, "", ShortLocateStatus::Pending, {}, "2024-01-02T03:04:05Z"}}}},
        {R"({"type":"USER_SETTINGS","body":{"settings":{"K":"V"}}})",
         {Message::UserSettings{{{"K", "V"}}}}},
        {R"({"type":"CMEG_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A1":{"STOCK":"SMART"}}}})",
         {Message::DefaultRoutes{{{"A1", {{"STOCK", "SMART"}}}}}}},
        {R"({"type":"INSTRUMENTS","body":[]})", {Message::Instruments{}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.envelope), c.expected) << c.envelope;
    }
}

// A rejection needs a reason that is not empty, and the search stops at the first entry that has
// one. The order is named by its key, or else by its code, or else by nothing.
TEST(MessageDecoding, RejectionIsTheFirstRejectedTradeLogEntryWithAReason) {
    struct Case {
        std::string_view body;
        Message::OrderRejected expected;
    };
    // In the first case K0 is passed over for its empty reason, K1 is taken even though it has a
    // code as well, and the later entry for C is not reported. In the second the key 5 is a
    // number, not text, so the code X1 is used. The bar in "No | funds" must come through
    // unchanged.
    const Case cases[] = {
        {R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
              "rejectReason":"","symbol":"A","orderKey":"K0"}},
             {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
              "rejectReason":"No | funds","symbol":"B","orderKey":"K1","orderCode":"C1"}},
             {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
              "rejectReason":"later","symbol":"C"}}])",
         {"K1", "B", "No | funds"}},
        {R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
              "rejectReason":"r","orderKey":5,"orderCode":"X1"}}])",
         {"X1", "", "r"}},
        {R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
              "rejectReason":"r"}}])",
         {"", "", "r"}},
    };
    for (const Case& c : cases) {
        auto [message, printed] =
            decode_capturing(fmt::format(R"({{"type":"MESSAGE","body":{}}})", c.body));
        EXPECT_EQ(message, Message{c.expected}) << c.body;
        // Printed with or without debugging, once.
        EXPECT_EQ(printed, fmt::format("[ws] ORDER REJECTED: symbol={} reason={}\n",
                                       c.expected.symbol, c.expected.reason));
    }
}

// The wording and the order of the lines are both fixed: the raw body comes before the failure
// that it explains.
TEST(MessageDecodingDebugLines, ReadingFailuresRawBodiesAndConversions) {
    // Without debugging these lines are not printed, so the expectations below could not hold.
    if (!debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    struct Case {
        std::string_view envelope;
        std::string_view printed;
    };
    // Not every type prints its raw body: ORDERS, POSITIONS and the short locate types here do,
    // LADDER does not. An ACCOUNT_METRICS body without metrics and an unknown type stay silent,
    // while a body of the wrong shape is reported. An empty SHORT_LOCATE_QUOTE object reads but
    // cannot be converted, which has a text of its own. USER_SETTINGS prints only the number of
    // keys, not their values. Object keys print sorted, so "a" comes before "b" although it was
    // sent after it.
    const Case cases[] = {
        {R"({"type":"ACCOUNT_METRICS","body":"x"})",
         "[ws] Failed to parse ACCOUNT_METRICS body: invalid type: string \"x\", expected struct "
         "AccountMetricsBody\n"},
        {R"({"type":"ACCOUNT_METRICS","body":{}})", ""},
        {R"({"type":"NOPE","body":{}})", ""},
        {R"({"type":"ORDERS","body":{"b": [1, 2], "a": null}})",
         "[ws] ORDERS raw body: {\"a\":null,\"b\":[1,2]}\n"
         "[ws] Failed to parse ORDERS body: invalid type: map, expected a sequence\n"},
        {R"({"type":"POSITIONS","body":[]})", "[ws] POSITIONS raw body: []\n"},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[]})", "[ws] SHORT_LOCATE_ORDER raw body: []\n"},
        {R"({"type":"SHORT_LOCATE_QUOTE","body":{}})",
         "[ws] SHORT_LOCATE_QUOTE raw body: {}\n"
         "[ws] Failed to convert SHORT_LOCATE_QUOTE body to ShortLocateRequest\n"},
        {R"({"type":"SHORT_LOCATE_STATUS","body":{"id":4}})",
         "[ws] SHORT_LOCATE_STATUS raw body: {\"id\":4}\n"
         "[ws] Failed to parse SHORT_LOCATE_STATUS body: invalid type: integer `4`, expected a "
         "string\n"},
        {R"({"type":"USER_SETTINGS","body":{"settings":{"a":"1","b":"2"}}})",
         "[ws] USER_SETTINGS: 2 keys\n"},
        {R"({"type":"USER_SETTINGS","body":{}})",
         "[ws] Failed to parse USER_SETTINGS: missing field `settings`\n"},
        {R"({"type":"CMEG_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A1":{"STOCK":"SMART"}}}})",
         "[ws] DEFAULT_ROUTES: {\"A1\": {\"STOCK\": \"SMART\"}}\n"},
        {R"({"type":"CMEG_DEFAULT_BROKERAGE_ROUTING","body":[]})",
         "[ws] Failed to parse CMEG_DEFAULT_BROKERAGE_ROUTING: invalid length 0, expected struct "
         "DefaultRoutesBody with 1 element\n"},
        {R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A-7"}})",
         "[ws] ACCOUNT_SWITCHED to A-7\n"},
        {R"({"type":"LADDER","body":[{"orderBookSymbol":{"symbol":"A"}}]})",
         "[ws] Failed to parse LADDER body: missing field `modelFilter`\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_capturing(c.envelope).second, c.printed) << c.envelope;
    }
}

}  // namespace
}  // namespace velmora::dxtrade::types
