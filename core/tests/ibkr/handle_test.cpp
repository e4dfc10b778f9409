/*
 * Drives one connected handle against a fake gateway and checks both ends of an operation: the
 * Result the caller gets and the message fields the gateway recorded. The fixture connects with
 * accounts DU1 and DU2 and leaves the streamer unstarted, so tests can count messages exactly.
 * Tests steer the gateway with canned data or with a handler per message id, which may answer,
 * refuse or close the connection. The cancel tests build their own gateway and session instead,
 * because some of their scripts end the connection. The last test disconnects the handle and
 * separates the calls that then fail from those that still succeed.
 */
#include "ibkr/handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ibkr/connect.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::ibkr {
namespace {

using namespace std::chrono_literals;
using test_support::limit_buy;
using test_support::StderrCapture;
using testing::FakeTwsGateway;
using testing::FakeTwsOptions;
using testing::TwsFields;
using testing::TwsSession;
namespace msg = testing::tws_messages;

// Message ids travel as decimal text in the first field of a request; the tests use them to count
// messages, wait for them and hook handlers.
constexpr int kPlaceOrder = 3;
constexpr int kCancelOrder = 4;
constexpr int kReqContractData = 9;
constexpr int kReqMatchingSymbols = 81;

// Fields of PLACE_ORDER, message id first.
constexpr std::size_t kOrderId = 1;
// Indexes count from the message id at 0, so a field added to the encoded order shifts every index
// behind it.
constexpr std::size_t kSymbol = 3;
constexpr std::size_t kSecType = 4;
constexpr std::size_t kExchange = 9;
constexpr std::size_t kCurrency = 11;
constexpr std::size_t kAction = 16;
constexpr std::size_t kQuantity = 17;
constexpr std::size_t kOrderType = 18;
constexpr std::size_t kLimitPrice = 19;
constexpr std::size_t kTif = 21;
// The highest index used here, so one size check against it covers all the other fields.
constexpr std::size_t kAccount = 23;

// Adds the prefix that a configuration error has in its display text, so comparing whole strings
// checks the kind of error together with its message.
std::string config_error(std::string_view message) {
    return "config error: " + std::string(message);
}

// A success becomes the text "<success>", so an unexpected success shows up as a plain text
// mismatch and error() is not read from a Result that holds none.
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? std::string("<success>") : result.error().display();
}

// The capture's disconnect lines, apart from whatever the closing connection writes.
std::vector<std::string> disconnect_lines(const StderrCapture& capture) {
    return capture.lines_starting("[ibkr] disconnect");
}

// One connected handle on the fake gateway; the stream threads are not started, so the
// gateway sees only what the operations send.
class IbkrHandleOps : public ::testing::Test {
  protected:
    // GoogleTest's ASSERT macros return a value and cannot be used in a constructor, so a failed
    // connect is reported with ADD_FAILURE and leaves handle null. This is why the tests begin
    // with ASSERT_TRUE(handle).
    explicit IbkrHandleOps(FakeTwsOptions options = two_accounts()) : gateway(std::move(options)) {
        auto session = connect(test_support::ibkr_config({.address = gateway.address()}),
                               test_support::fast_ibkr_timings());
        if (!session) {
            ADD_FAILURE() << session.error().display();
            return;
        }
        // The cast gives null if the session's handle is of another type; the same
        // ASSERT_TRUE(handle) in each test catches that.
        handle = std::dynamic_pointer_cast<IbkrHandle>(session->handle);
        // Kept so that the streamer lives as long as the fixture, although nothing starts it.
        streamer = std::move(session->streamer);
    }

    // Static because it serves as the constructor's default argument, which is evaluated before
    // there is an object.
    static FakeTwsOptions two_accounts() {
        FakeTwsOptions options;
        options.accounts = "DU1,DU2";
        return options;
    }

    // The nth PLACE_ORDER the gateway received.
    TwsFields placed(std::size_t nth) const {
        // Counts from 1 and waits for the message to arrive. If none comes the result is an empty
        // list, so check the size before indexing when the order may not have been sent.
        return gateway.wait_for(kPlaceOrder, nth).value_or(TwsFields{});
    }

    // Counts within one copy of what the gateway has recorded so far; unlike placed, it does not
    // wait for messages still on their way.
    std::size_t count_of(int message_id) const {
        const std::vector<TwsFields> received = gateway.received();
        return std::ranges::count_if(received, [&](const TwsFields& m) {
            return !m.empty() && m.front() == std::to_string(message_id);
        });
    }

    // Members are destroyed in reverse order, so the streamer and the handle go before the gateway
    // they are connected to. Keep the gateway first.
    FakeTwsGateway gateway;
    std::shared_ptr<IbkrHandle> handle;
    std::unique_ptr<BrokerStreamer> streamer;
};

TEST_F(IbkrHandleOps, PlaceOrderSendsTheFieldsOfEachRequest) {
    // The strings are the expected texts on the wire, not the values in the request: LIMIT is sent
    // as LMT, for instance.
    struct Case {
        const char* name;
        OrderRequest request;
        std::string action, type, limit, tif;
    };
    // An empty limit means that no price goes out. The third case asks for a market order with a
    // price of 410.0, and the price field must still be empty. The quantity checks after the loop
    // rely on the order of these rows.
    const Case cases[] = {
        {"limit buy", limit_buy(), "BUY", "LMT", "185.5", "DAY"},
        {"lower-case side sells",
         {.symbol = "AAPL", .side = "buy", .order_type = "MARKET", .quantity = 1, .tif = "GTC"},
         "SELL",
         "MKT",
         "",
         "GTC"},
        {"market order drops its price",
         {.symbol = "MSFT",
          .side = "SELL",
          .order_type = "MARKET",
          .quantity = 2.5,
          .price = 410.0,
          .tif = "IOC"},
         "SELL",
         "MKT",
         "",
         "IOC"},
        {"lower-case gtc is a day order",
         {.symbol = "AAPL",
          .side = "BUY",
          .order_type = "LIMIT",
          .quantity = 3,
          .price = 1.25,
          .tif = "gtc"},
         "BUY",
         "LMT",
         "1.25",
         "DAY"},
        {"fill-or-kill is a day order",
         {.symbol = "AAPL",
          .side = "BUY",
          .order_type = "LIMIT",
          .quantity = 3,
          .price = 1.25,
          .tif = "FOK"},
         "BUY",
         "LMT",
         "1.25",
         "DAY"},
    };
    ASSERT_TRUE(handle);
    std::size_t nth = 0;
    for (const Case& c : cases) {
        const Result<std::string> answer = handle->place_order(c.request);
        ASSERT_TRUE(answer) << c.name << ": " << error_of(answer);
        // Each accepted case sends exactly one order, so the running count pairs a case with its
        // own message: the third case reads placed(3).
        const TwsFields fields = placed(++nth);
        ASSERT_GT(fields.size(), kAccount) << c.name;
        // The expected id is taken from the message itself, so the test does not depend on the
        // number at which the session starts counting.
        EXPECT_EQ(*answer, "Order " + fields[kOrderId] + " submitted") << c.name;
        EXPECT_EQ(fields[kSymbol], c.request.symbol) << c.name;
        EXPECT_EQ(fields[kSecType], "STK") << c.name;
        EXPECT_EQ(fields[kExchange], "SMART") << c.name;
        EXPECT_EQ(fields[kCurrency], "USD") << c.name;
        EXPECT_EQ(fields[kAction], c.action) << c.name;
        EXPECT_EQ(fields[kOrderType], c.type) << c.name;
        EXPECT_EQ(fields[kLimitPrice], c.limit) << c.name;
        EXPECT_EQ(fields[kTif], c.tif) << c.name;
        // With the account list "DU1,DU2" and no switch made, the first account is the current
        // one.
        EXPECT_EQ(fields[kAccount], "DU1") << c.name;
    }
    // A whole quantity is written without a decimal part, while the 2.5 of the third case keeps
    // its fraction.
    EXPECT_EQ(placed(1)[kQuantity], "100");
    EXPECT_EQ(placed(3)[kQuantity], "2.5");
}

TEST_F(IbkrHandleOps, StopPricePositionEffectAndInstrumentIdChangeNothingSent) {
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->place_order(limit_buy()));
    // Starts as the same order as the first and differs only in the three fields set below, so any
    // difference on the wire would come from them.
    OrderRequest extras = limit_buy();
    extras.stop_price = 180.0;
    extras.position_effect = "CLOSING";
    extras.instrument_id = "265598";
    ASSERT_TRUE(handle->place_order(extras));
    TwsFields plain = placed(1);
    TwsFields with_extras = placed(2);
    ASSERT_EQ(plain.size(), with_extras.size());
    // The ids differ by one; every other field is the same.
    EXPECT_EQ(std::stoi(with_extras[kOrderId]), std::stoi(plain[kOrderId]) + 1);
    // With the one expected difference levelled out, the whole messages can be compared, which
    // also covers fields that have no named index here.
    plain[kOrderId] = with_extras[kOrderId];
    EXPECT_EQ(plain, with_extras);
}

TEST_F(IbkrHandleOps, RefusedRequestsUseUpNoOrderId) {
    struct Case {
        const char* order_type;
        std::optional<double> price;
        std::string error;
    };
    // Only the first row lacks a price; the others carry 1.0, so their refusal can come from the
    // order type alone. The type is matched exactly: "limit" is refused although "LIMIT" is known.
    const Case cases[] = {
        {"LIMIT", std::nullopt, config_error("Limit price required for LIMIT orders")},
        {"limit", 1.0, config_error("Unsupported order type: limit")},
        {"STOP_MARKET", 1.0, config_error("Unsupported order type: STOP_MARKET")},
        {"STOP_LIMIT", 1.0, config_error("Unsupported order type: STOP_LIMIT")},
    };
    ASSERT_TRUE(handle);
    // One good order goes out before the refusals and one after. If any of the four refused
    // requests took an id, the two ids would be more than one apart.
    ASSERT_TRUE(handle->place_order(limit_buy()));
    for (const Case& c : cases) {
        OrderRequest request = limit_buy();
        request.order_type = c.order_type;
        request.price = c.price;
        EXPECT_EQ(error_of(handle->place_order(request)), c.error) << c.order_type;
    }
    ASSERT_TRUE(handle->place_order(limit_buy()));
    EXPECT_EQ(std::stoi(placed(2)[kOrderId]), std::stoi(placed(1)[kOrderId]) + 1);
    // placed(2) has already waited for the second order, so both are recorded by now, and a count
    // of two shows that the refusals sent nothing.
    EXPECT_EQ(count_of(kPlaceOrder), 2u);
}

TEST_F(IbkrHandleOps, PlaceOrderAfterASwitchCarriesTheNewAccount) {
    ASSERT_TRUE(handle);
    // The account is looked up when an order is placed, so the switch applies to the next order on
    // the same connection.
    ASSERT_TRUE(handle->switch_account("DU2"));
    ASSERT_TRUE(handle->place_order(limit_buy()));
    EXPECT_EQ(placed(1)[kAccount], "DU2");
}

TEST_F(IbkrHandleOps, OrderThatCannotBeEncodedFailsToPlace) {
    ASSERT_TRUE(handle);
    OrderRequest request = limit_buy();
    // The second letter lies outside ASCII, which is enough to make the order fail. Only the start
    // of the error text is checked, and the count below shows that no part of the order arrived as
    // a message.
    request.symbol = "A\u00c4PL";
    const std::string error = error_of(handle->place_order(request));
    EXPECT_TRUE(error.starts_with(config_error("Failed to place order: "))) << error;
    EXPECT_EQ(count_of(kPlaceOrder), 0u);
}

TEST_F(IbkrHandleOps, OrderIdTextsAreStrict32BitDecimals) {
    ASSERT_TRUE(handle);
    // Besides text that is no number, the list holds the values just outside the 32-bit range,
    // which ends at 2147483647 and -2147483648. Surrounding spaces, a doubled sign, hexadecimal
    // and a fraction are refused as well. The error repeats the text unchanged, so the empty one
    // leaves nothing after the colon.
    for (const char* bad :
         {"abc", "", " 7", "7 ", "2147483648", "-2147483649", "+-7", "-", "+", "0x10", "7.0"}) {
        EXPECT_EQ(error_of(handle->cancel_order("DU1", bad)),
                  config_error(std::string("Invalid order ID: ") + bad))
            << '"' << bad << '"';
    }
    EXPECT_EQ(count_of(kCancelOrder), 0u);

    // Accepted ids reach the gateway; none of them is known there, so each is refused.
    const std::pair<const char*, const char*> accepted[] = {
        {"+7", "7"}, {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}};
    std::size_t nth = 0;
    for (const auto& [text, sent] : accepted) {
        const std::string error = error_of(handle->cancel_order("DU1", text));
        EXPECT_EQ(error, config_error(std::string("Failed to cancel order: OrderId ") + sent +
                                      " that needs to be cancelled is not found."))
            << text;
        // The order id is the third field of a cancel, the same place from which the scripted
        // handlers below read it with at(2).
        EXPECT_EQ(gateway.wait_for(kCancelOrder, ++nth).value_or(TwsFields{}),
                  (TwsFields{"4", "1", sent, ""}))
            << text;
    }
}

// What the gateway answers to one cancel of `client_id`.
using CancelScript =
    std::function<void(std::int32_t order_id, std::int32_t client_id, TwsSession&)>;

// One scripted conversation and the single text it must lead to; cancel_order returns only when
// something in the script settles the cancel or the connection ends.
struct CancelCase {
    const char* name;
    CancelScript script;
    std::string answer;  // the display text of the error, or the success text
};

TEST(IbkrHandleCancel, AnswersWhatTheGatewaySaid) {
    // Builds a script that sends one order status. The status names the requesting client unless
    // other_client is given, which is how a case imitates another client's order with the same id.
    // The inner lambda must capture by copy, since it outlives this call.
    const auto status = [](const char* text, std::optional<std::int32_t> other_client = {}) {
        return [=](std::int32_t id, std::int32_t client, TwsSession& s) {
            s.send(msg::order_status(id, text, "0", "100", "0", std::nullopt,
                                     other_client.value_or(client)));
        };
    };
    // A notice carries the order id but no client id, so the client parameter is left unnamed.
    const auto notice = [](int code, const char* text) {
        return [=](std::int32_t id, std::int32_t, TwsSession& s) {
            s.send(msg::notice(id, code, text));
        };
    };
    // Runs several scripts in order within one handler call, so a single cancel request gets all
    // their messages on the same session.
    const auto steps = [](std::vector<CancelScript> script) {
        return [=](std::int32_t id, std::int32_t client, TwsSession& s) {
            for (const CancelScript& step : script) {
                step(id, client, s);
            }
        };
    };
    const auto close = [](std::int32_t, std::int32_t, TwsSession& s) { s.close(); };
    const std::string cancelled = "Order 7 cancelled";
    // "Cancelled", "ApiCancelled" and notice 202 confirm the cancel; 10147 and 10148 refuse it,
    // and their text is passed on to the caller. "PendingCancel" and notice 2109 settle nothing,
    // so the call goes on waiting for a later message or for the connection to close. A status of
    // client 17 does not count either, even with the right order id.
    const CancelCase cases[] = {
        {"pending, then cancelled",
         steps({status("PendingCancel"), notice(2109, "warning"), status("Cancelled")}), cancelled},
        {"api cancelled", status("ApiCancelled"), cancelled},
        {"the 202 confirmation", notice(202, "Order Canceled - reason:"), cancelled},
        {"pending, then refused",
         steps({status("PendingCancel"), notice(10148, "OrderId 7 cannot be cancelled.")}),
         config_error("Failed to cancel order: OrderId 7 cannot be cancelled.")},
        {"refused at once", notice(10147, "OrderId 7 that needs to be cancelled is not found."),
         config_error(
             "Failed to cancel order: OrderId 7 that needs to be cancelled is not found.")},
        {"another client's order of that id is cancelled, ours is not",
         steps({status("Cancelled", 17), close}),
         config_error("Failed to cancel order: the connection closed before the gateway "
                      "confirmed the cancel")},
        {"nothing, then the connection closes", close,
         config_error("Failed to cancel order: the connection closed before the gateway "
                      "confirmed the cancel")},
        {"informational notices, then the connection closes",
         steps({notice(2109, "warning"), close}),
         config_error("Failed to cancel order: the connection closed before the gateway "
                      "confirmed the cancel")},
    };
    for (const CancelCase& c : cases) {
        // Each case gets a new gateway and session, because a script that closes the connection
        // would spoil the next case.
        FakeTwsGateway gateway;
        // The handler holds references to the case and the gateway; both last for the whole loop
        // pass, and the cancel is answered within it.
        gateway.on(kCancelOrder, [&](const TwsFields& request, TwsSession& session) {
            c.script(std::stoi(request.at(2)), gateway.client_id().value_or(-1), session);
        });
        auto session = connect(test_support::ibkr_config({.address = gateway.address()}),
                               test_support::fast_ibkr_timings());
        ASSERT_TRUE(session) << session.error().display();
        const Result<std::string> answer = session->handle->cancel_order("DU1234567", "7");
        // Success text and error text are folded into one string, so the table needs a single
        // column for both outcomes.
        EXPECT_EQ(answer ? *answer : answer.error().display(), c.answer) << c.name;
    }
}

TEST(IbkrHandleCancel, AGatewayThatNeverAnswersFailsAfterTheClientsLimit) {
    FakeTwsGateway gateway;
    // The gateway holds back its answer while the connection stays open, so the client's own time
    // limit has to end the call. The error text therefore differs from the one for a closed
    // connection.
    const std::shared_ptr<testing::TwsGate> held = gateway.stall(kCancelOrder);
    auto timings = test_support::fast_ibkr_timings();
    timings.client.cancel_reply = 50ms;  // the limit under test, shortened
    auto session = connect(test_support::ibkr_config({.address = gateway.address()}), timings);
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(error_of(session->handle->cancel_order("DU1234567", "7")),
              config_error("Failed to cancel order: the gateway did not confirm the cancel in "
                           "time"));
    // Lets the held request go before the session and the gateway are destroyed at the end of the
    // test.
    held->release();
}

TEST_F(IbkrHandleOps, ClosePositionAlwaysRefusesAndSendsNothing) {
    ASSERT_TRUE(handle);
    // The instrument id plays no part in the answer; the error names the symbol and points to the
    // call to use instead.
    EXPECT_EQ(error_of(handle->close_position("265598", "AAPL")),
              config_error("Use close_symbol_position for AAPL instead"));
    EXPECT_EQ(count_of(kPlaceOrder), 0u);
    EXPECT_EQ(count_of(kCancelOrder), 0u);
}

TEST_F(IbkrHandleOps, SearchTurnsMatchesIntoSuggestionsInOrder) {
    ASSERT_TRUE(handle);
    // The fallback is a list with one blank entry, not an empty list. A failed search would
    // therefore compare unequal, and only a successful search without matches passes.
    EXPECT_EQ(handle->search_symbol("ZZZZ").value_or(std::vector<SymbolSuggest>{{}}),
              std::vector<SymbolSuggest>{});

    // Slot 2 of a sample is overwritten to change its security type, here to CASH. Exchange and
    // description are empty, to show how blank fields come out.
    TwsFields odd = msg::symbol_sample(12087792, "EUR", "", "USD", {}, "");
    odd[2] = "CASH";
    TwsFields unknown = msg::symbol_sample(5, "XYZ1", "IDEALPRO", "USD", {}, "Something");
    unknown[2] = "XYZ";
    gateway.set_symbol_samples(
        {msg::symbol_sample(265598, "AAPL", "NASDAQ", "USD", {"OPT"}, "APPLE INC"), odd, unknown});
    const auto found = handle->search_symbol("A");
    ASSERT_TRUE(found) << found.error().display();
    // CASH becomes "ForexPair", while the unknown code XYZ is kept inside "Other(...)" rather than
    // dropped. The blank exchange and description of the second sample leave those fields at their
    // defaults. The order is that of the gateway's answer.
    const std::vector<SymbolSuggest> expected = {
        {.id = "265598",
         .symbol = "AAPL",
         .description = "APPLE INC",
         .instrument_type = "Stock",
         .exchange = "NASDAQ"},
        {.id = "12087792", .symbol = "EUR", .instrument_type = "ForexPair"},
        {.id = "5",
         .symbol = "XYZ1",
         .description = "Something",
         .instrument_type = "Other(\"XYZ\")",
         .exchange = "IDEALPRO"},
    };
    EXPECT_EQ(*found, expected);
    // The search for "ZZZZ" was the first request of this kind, so the pattern "A" is in the
    // second.
    EXPECT_EQ(gateway.wait_for(kReqMatchingSymbols, 2).value_or(TwsFields{}).at(2), "A");
}

TEST_F(IbkrHandleOps, SearchRefusedByTheGatewayFails) {
    ASSERT_TRUE(handle);
    gateway.on(kReqMatchingSymbols, [](const TwsFields& request, TwsSession& session) {
        // The notice must repeat the request's own id, which a symbol search carries in field 1,
        // so that it reaches the waiting search.
        session.send(msg::notice(std::stoi(request.at(1)), 162, "pacing violation"));
    });
    const std::string error = error_of(handle->search_symbol("A"));
    EXPECT_TRUE(error.starts_with(config_error("Symbol search failed: "))) << error;
}

TEST_F(IbkrHandleOps, InstrumentFromTheFirstContract) {
    ASSERT_TRUE(handle);
    TwsFields with_multiplier = msg::contract_data_fields(
        "ES", 495512563, "0.25", "E-mini S&P 500",
        "20240229:1700-20240301:1600;20240301:CLOSED;20240303:1700-20240304:1600");
    with_multiplier[1] = "FUT";
    with_multiplier[12] = "50";  // the multiplier field
    // The second contract differs in id and description, so the comparison below would fail if it
    // were chosen or mixed in.
    gateway.set_contract_data(
        {with_multiplier, msg::contract_data_fields("ES", 1, "0.25", "second", "")});
    const auto future = handle->get_instrument_info("ES");
    ASSERT_TRUE(future) << future.error().display();
    // The trading hours keep their three parts, the closed day included, but each ";" between them
    // becomes "; ".
    Instrument expected{.id = "495512563",
                        .symbol = "ES",
                        .description = "E-mini S&P 500",
                        .instrument_type = "Future",
                        .currency = "USD",
                        .price_increment = 0.25,
                        .multiplier = 50.0,
                        .trading_hours =
                            "20240229:1700-20240301:1600; 20240301:CLOSED; "
                            "20240303:1700-20240304:1600"};
    EXPECT_EQ(*future, expected);

    // A stock with no tick, no multiplier and no hours leaves them absent.
    gateway.set_contract_data({msg::contract_data_fields("AAPL", 265598, "0", "", "")});
    const auto stock = handle->get_instrument_info("AAPL");
    ASSERT_TRUE(stock) << stock.error().display();
    EXPECT_EQ(*stock, (Instrument{.id = "265598",
                                  .symbol = "AAPL",
                                  .description = "",
                                  .instrument_type = "Stock",
                                  .currency = "USD"}));
    // The second lookup is the one for AAPL. The request itself asks for STK; the future's type
    // above was read from the gateway's answer.
    const TwsFields asked = gateway.wait_for(kReqContractData, 2).value_or(TwsFields{});
    ASSERT_GT(asked.size(), 10u);
    EXPECT_EQ(asked[4], "AAPL");
    EXPECT_EQ(asked[5], "STK");
}

TEST_F(IbkrHandleOps, InstrumentNotFoundOrRefused) {
    ASSERT_TRUE(handle);
    // An empty answer is a completed lookup without a match, and it gets its own message, apart
    // from a lookup the gateway refuses.
    gateway.set_contract_data({});
    EXPECT_EQ(error_of(handle->get_instrument_info("nope")),
              config_error("No contract found for nope"));
    gateway.on(kReqContractData, [](const TwsFields& request, TwsSession& session) {
        // A contract request carries its id in field 2, not in field 1 as a symbol search does.
        session.send(msg::notice(std::stoi(request.at(2)), 321, "Error validating request"));
    });
    const std::string error = error_of(handle->get_instrument_info("AAPL"));
    EXPECT_TRUE(error.starts_with(config_error("Contract details failed: "))) << error;
}

TEST_F(IbkrHandleOps, FailedFetchesAreErrorsNotEmptyLists) {
    ASSERT_TRUE(handle);
    gateway.set_positions({msg::position("DU1", 265598, "AAPL", "100", "25.5")});
    const auto positions = handle->get_positions();
    // Two layers are checked: the Result tells whether the fetch worked, the value inside it
    // whether there is a list to read.
    ASSERT_TRUE(positions && *positions) << error_of(positions);
    EXPECT_EQ((*positions)->size(), 1u);

    StderrCapture capture;
    // Closing the session as soon as message 61 arrives makes the positions fetch fail halfway.
    // The orders fetch below has no handler of its own and fails because the connection is already
    // gone, so the two must stay in this order.
    gateway.on(61, [](const TwsFields&, TwsSession& session) { session.close(); });
    const std::string positions_error = error_of(handle->get_positions());
    EXPECT_TRUE(positions_error.starts_with(config_error("Failed to fetch positions: ")))
        << positions_error;
    const std::string orders_error = error_of(handle->get_orders());
    EXPECT_TRUE(orders_error.starts_with(config_error("Failed to fetch open orders: ")))
        << orders_error;
}

TEST_F(IbkrHandleOps, OrdersOfTheCurrentAccountOnly) {
    ASSERT_TRUE(handle);
    // One order for each account: the list must hold only the current account's order, and after
    // the switch only the other one.
    gateway.set_open_orders({msg::open_order({.order_id = 1, .account = "DU1"}),
                             msg::open_order({.order_id = 2, .account = "DU2"})});
    const auto orders = handle->get_orders();
    ASSERT_TRUE(orders && *orders) << error_of(orders);
    ASSERT_EQ((*orders)->size(), 1u);
    EXPECT_EQ((*orders)->at(0).order_id, "1");
    ASSERT_TRUE(handle->switch_account("DU2"));
    const auto switched = handle->get_orders();
    ASSERT_TRUE(switched && *switched) << error_of(switched);
    ASSERT_EQ((*switched)->size(), 1u);
    EXPECT_EQ((*switched)->at(0).account, "DU2");
}

TEST_F(IbkrHandleOps, DisconnectLinesAndWhatWorksAfterwards) {
    ASSERT_TRUE(handle);
    {
        // Each disconnect has its own capture in its own scope, so the lines of the first call
        // cannot appear in the second.
        StderrCapture capture;
        handle->disconnect();
        EXPECT_EQ(disconnect_lines(capture),
                  (std::vector<std::string>{"[ibkr] disconnect: setting shutdown flag",
                                            "[ibkr] disconnect: client dropped, subscriptions will "
                                            "unblock"}));
    }
    EXPECT_TRUE(handle->shutdown()->load());
    {
        StderrCapture capture;
        // A second disconnect is allowed: it logs the flag again and then reports that there is no
        // client left to drop.
        handle->disconnect();
        EXPECT_EQ(disconnect_lines(capture),
                  (std::vector<std::string>{"[ibkr] disconnect: setting shutdown flag",
                                            "[ibkr] disconnect: client already gone"}));
    }

    // The six calls below need the client, and after the disconnect all of them return this same
    // error.
    const std::string gone = config_error("IBKR client disconnected");
    EXPECT_EQ(error_of(handle->place_order(limit_buy())), gone);
    EXPECT_EQ(error_of(handle->cancel_order("DU1", "7")), gone);
    EXPECT_EQ(error_of(handle->search_symbol("A")), gone);
    EXPECT_EQ(error_of(handle->get_instrument_info("AAPL")), gone);
    EXPECT_EQ(error_of(handle->get_positions()), gone);
    EXPECT_EQ(error_of(handle->get_orders()), gone);
    // The request checks still come first.
    EXPECT_EQ(error_of(handle->cancel_order("DU1", "x")), config_error("Invalid order ID: x"));

    // The calls from here on do not need the connection: switching accounts still works, and the
    // subscriptions and the history request still report success.
    EXPECT_TRUE(handle->switch_account("DU2"));
    EXPECT_EQ(handle->account(), "DU2");
    EXPECT_EQ(handle->broker_name(), "ibkr");
    EXPECT_EQ(error_of(handle->close_position("1", "AAPL")),
              config_error("Use close_symbol_position for AAPL instead"));
    const std::vector<std::string> symbols = {"AAPL"};
    EXPECT_TRUE(handle->subscribe_quotes(symbols));
    EXPECT_TRUE(handle->subscribe_depth(symbols, {}));
    EXPECT_TRUE(handle->subscribe_timeandsale(symbols, {}));
    EXPECT_TRUE(handle->request_order_history(0, 1));
    for (const Result<void>& refused :
         {handle->request_short_locate("AAPL", 100, "LOC"), handle->accept_short_locate("1"),
          handle->decline_short_locate("1")}) {
        // This text has the prefix "HTTP error", so config_error cannot build it.
        EXPECT_EQ(error_of(refused), "HTTP error: Short locate not supported");
    }
    // Confirms from the gateway's side that the connection was really closed, not merely marked as
    // shut down in the handle.
    EXPECT_TRUE(gateway.wait_for_disconnect());
}

}  // namespace
}  // namespace velmora::ibkr
