// The order commands as the page calls them, against the fake broker: what each broker operation
// receives, the position effect and close quantities read from the session state, and every
// error text.
#include <gtest/gtest.h>

#include <future>

#include "debug.hpp"
#include "support/broker_command_test.hpp"
#include "support/stderr_capture.hpp"
#include "tests/support/records.hpp"

namespace velmora::gui::commands {
namespace {

using test_support::instrument;

// The position key is created only when a code is passed. Without one, the position has no key at
// all, rather than a key with an empty code, so a lookup by position code has nothing to match on
// it.
Position held(std::string symbol, std::optional<double> quantity,
              std::optional<std::string> position_code = std::nullopt) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    if (position_code) {
        p.position_key.emplace().position_code = std::move(position_code);
    }
    return p;
}

// A state with A1 both as the current account and as the only listed one. Its order list starts
// empty, so any order a test sees there was added by that test.
AppState session(std::vector<Position> positions, std::vector<Instrument> instruments = {}) {
    AppState state;
    state.current_account = test_support::account("A1");
    state.accounts = {*state.current_account};
    state.positions = std::move(positions);
    state.instruments = std::move(instruments);
    return state;
}

// The arguments of a limit order for 10 at 1.5. The symbol and side are pasted into the JSON
// without escaping, so they must not contain quotes or backslashes. There is no stopPrice key,
// which is why tests expect an empty stop price in the request.
std::string order_args(std::string_view symbol, std::string_view side) {
    return R"({"accountId":"A1","symbol":")" + std::string(symbol) + R"(","side":")" +
           std::string(side) + R"(","orderType":"LIMIT","quantity":10,"price":1.5,"tif":"GTC"})";
}

// Holds the fake broker and the session for one test and plays the broker's later reports by
// editing the shared state. Tests call commands through the base class and then compare the
// requests the broker recorded.
class OrderCommandsTest : public test::BrokerCommandTest {
  protected:
    // The broker reports the closing order of `symbol` filled, as it does once a close went
    // through.
    void report_filled(std::string symbol) {
        // The optional state is dereferenced unchecked, so a session must be connected before this
        // is called. The order carries no side: it counts as a close through its CLOSING leg
        // alone.
        gui_->state.with([&](std::optional<AppState>& state) {
            state->orders.push_back(
                Order{.instrument = std::move(symbol),
                      .status = "FILLED",
                      .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
                      .order_chain_id = "F" + std::to_string(++filled_)});
        });
    }

  private:
    // Counted up before use, so the ids run F1, F2 and so on. A distinct id makes every reported
    // fill a new order in the list rather than a repeat of one already seen.
    int filled_ = 0;
};

// The request's symbol is upper-cased for the lookups, while the stored symbols are compared as
// they are. Only the first position that matches decides the effect: selling against a long or
// buying against a short is a close, and everything else leaves the effect empty.
TEST_F(OrderCommandsTest, PlaceOrderMarksOnlyAnOrderThatReducesTheFirstPositionAsClosing) {
    // AAPL is held twice, long first, to show that the later short is not looked at. ZERO and
    // NOQTY are found but have nothing to reduce. NOID has an instrument entry without an id,
    // which must give the same empty result as no entry.
    connect(
        session({held("AAPL", 100.0), held("AAPL", -50.0), held("TSLA", -100.0), held("ZERO", 0.0),
                 held("NOQTY", std::nullopt), held("OTHER", -30.0, "PC9")},
                {instrument("I1", "AAPL"), instrument("I2", "msft"), instrument("I3", "STRASSE"),
                 instrument(std::nullopt, "NOID"), instrument("I4", "TSLA")}));
    // The two optional fields are what the broker should receive. An empty one means that the
    // request goes out without that value, not that the order is refused.
    struct Case {
        std::string_view symbol;
        std::string_view side;
        std::optional<std::string> instrument_id;
        std::optional<std::string> position_effect;
    };
    // The side is compared exactly, so "sell" against the long AAPL is not marked as closing
    // although its instrument is still found. "straße" finds I3 because its upper-case form is
    // STRASSE. "pc9" matches the position code of the short OTHER position, so a BUY reduces it.
    const Case cases[] = {
        {"AAPL", "SELL", "I1", "CLOSING"},
        {"aapl", "SELL", "I1", "CLOSING"},    // typed in lower case
        {"AAPL", "BUY", "I1", std::nullopt},  // adds; the short AAPL position after it is not asked
        {"AAPL", "sell", "I1", std::nullopt},
        {"TSLA", "BUY", "I4", "CLOSING"},
        {"TSLA", "SELL", "I4", std::nullopt},
        {"ZERO", "SELL", std::nullopt, std::nullopt},
        {"NOQTY", "SELL", std::nullopt, std::nullopt},
        {"NONE", "SELL", std::nullopt, std::nullopt},
        {"msft", "BUY", std::nullopt, std::nullopt},  // stored in lower case: never found
        {"NOID", "BUY", std::nullopt, std::nullopt},
        {"straße", "BUY", "I3", std::nullopt},
        {"pc9", "BUY", std::nullopt, "CLOSING"},  // a close by this text would close it
    };
    for (const Case& c : cases) {
        const shell::CallAnswer answer = call("place_order", order_args(c.symbol, c.side));
        EXPECT_TRUE(answer.ok) << c.symbol << " " << c.side;
        EXPECT_EQ(answer.body, "\"placed\"");
        // Stops the test before back() is taken from an empty list, which would be undefined
        // behaviour.
        ASSERT_FALSE(broker_->orders_placed().empty());
        // The whole request is compared, so a field that is set without being expected also fails
        // the case. The symbol stays as the page sent it: the upper-casing serves the lookups and
        // does not reach the broker.
        EXPECT_EQ(broker_->orders_placed().back(),
                  (OrderRequest{.symbol = std::string(c.symbol),  // as typed
                                .side = std::string(c.side),
                                .order_type = "LIMIT",
                                .quantity = 10.0,
                                .price = 1.5,
                                .stop_price = std::nullopt,
                                .tif = "GTC",
                                .position_effect = c.position_effect,
                                .instrument_id = c.instrument_id}))
            << c.symbol << " " << c.side;
    }
    // One broker call for each case: no order was dropped or sent twice.
    EXPECT_EQ(broker_->count("place_order"), std::size(cases));
}

TEST_F(OrderCommandsTest, PlaceOrderForwardsTheFieldsAsGivenAndTheBrokersReply) {
    // The reply is itself JSON text, chosen to show how the command passes it on.
    broker_->on_place_order = [](const OrderRequest&) -> Result<std::string> {
        return std::string(R"({"orderId":"9"})");
    };
    connect(session({}));
    // A null price and the integer 9 as stop price are both accepted: the first becomes an empty
    // optional, the second the double 9.0.
    const shell::CallAnswer answer = call(
        "place_order",
        R"({"accountId":"A1","symbol":"X","side":"BUY","orderType":"STOP_MARKET","quantity":0.25,"price":null,)"
        R"("stopPrice":9,"tif":"DAY"})");
    EXPECT_TRUE(answer.ok);
    // The reply is encoded as a JSON string, quotes escaped. It is not parsed and embedded as an
    // object, so the page receives the broker's text unchanged.
    EXPECT_EQ(answer.body, R"("{\"orderId\":\"9\"}")");
    const OrderRequest sent{.symbol = "X",
                            .side = "BUY",
                            .order_type = "STOP_MARKET",
                            .quantity = 0.25,
                            .price = std::nullopt,
                            .stop_price = 9.0,
                            .tif = "DAY",
                            .position_effect = std::nullopt,
                            .instrument_id = std::nullopt};
    EXPECT_EQ(broker_->orders_placed(), std::vector<OrderRequest>{sent});

    // Without a session state no account is current that the order could be meant for.
    gui_->state.set(std::nullopt);
    // The broker is still connected here, so the answer is about the account and not "Not
    // connected". The account check therefore needs a state that names a current account.
    EXPECT_EQ(call("place_order", order_args("aapl", "SELL")).body,
              "Account changed: nothing was sent");
    // Still the one order from before: the refused call did not reach the broker.
    EXPECT_EQ(broker_->orders_placed().size(), 1u);
}

TEST_F(OrderCommandsTest, AFailedOrderIsAlwaysPrintedAndAnsweredWithoutPrefix) {
    broker_->on_place_order = [](const OrderRequest&) -> Result<std::string> {
        return std::unexpected(Error::http("order rejected: 400"));
    };
    connect(session({}));
    // Created after connect, so that the expected lines are those of the order call alone.
    const test_support::StderrCapture stderr_lines;
    const shell::CallAnswer answer = call("place_order", order_args("AAPL", "BUY"));
    EXPECT_FALSE(answer.ok);
    // The answer is the error's own text. The "[order] FAILED:" prefix belongs to the printed line
    // only.
    EXPECT_EQ(answer.body, "HTTP error: order rejected: 400");
    EXPECT_EQ(stderr_lines.lines(),
              std::vector<std::string>{"[order] FAILED: HTTP error: order rejected: 400"});
}

// An exception thrown inside the broker call must come back as an answer to the page, not end the
// program. The three commands share one text for it, whichever broker operation threw.
TEST_F(OrderCommandsTest, ABrokerCallThatDiesIsAJoinErrorAndPrintsNothing) {
    broker_->throw_on("place_order", "boom");
    // Two operations are enough for three commands, because closing a position places its order
    // through place_order as well.
    broker_->throw_on("cancel_order", "boom");
    // The close needs a position with a quantity. Without it the command would answer "No position
    // found" and never get as far as the throwing call.
    connect(session({held("AAPL", 100.0)}));
    const test_support::StderrCapture stderr_lines;
    const std::pair<std::string_view, std::string> calls[] = {
        {"place_order", order_args("AAPL", "BUY")},
        {"cancel_order", R"({"accountId":"A1","orderChainId":"C1"})"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"AAPL","fraction":1})"},
    };
    for (const auto& [command, args] : calls) {
        const shell::CallAnswer answer = call(std::string(command), args);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.body, "Task join error: task panicked: boom") << command;
    }
    // Unlike an error the broker returns, which place_order prints as a FAILED line, a thrown one
    // leaves stderr empty.
    EXPECT_EQ(stderr_lines.text(), "");
}

TEST_F(OrderCommandsTest, CancelOrderCancelsInTheCurrentAccount) {
    broker_->on_cancel_order = [](std::string_view, std::string_view) -> Result<std::string> {
        return std::string("Order C1 cancelled");
    };
    connect(session({}));
    // An empty chain id is passed on like any other. The command does not check it and leaves the
    // judgement to the broker.
    for (std::string_view chain : {"C1", ""}) {
        const shell::CallAnswer answer = call(
            "cancel_order", R"({"accountId":"A1","orderChainId":")" + std::string(chain) + "\"}");
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, "\"Order C1 cancelled\"");
    }
    // The broker gets the account id first and the chain id second, one call for each loop pass.
    EXPECT_EQ(broker_->calls_to("cancel_order"),
              (std::vector<test::BrokerCall>{{"cancel_order", {"A1", "C1"}},
                                             {"cancel_order", {"A1", ""}}}));

    broker_->on_cancel_order = [](std::string_view, std::string_view) -> Result<std::string> {
        return std::unexpected(Error::http("cancel failed"));
    };
    // As with placing an order, the broker's error text is the whole answer, with no prefix added.
    EXPECT_EQ(call("cancel_order", R"({"accountId":"A1","orderChainId":"C2"})").body,
              "HTTP error: cancel failed");
}

// A hedged account holds ACME long and short. A close that names a position code closes that
// position, whatever comes first in the list; each position is a close of its own, and a close by
// the symbol alone is the close of the position the symbol names.
TEST_F(OrderCommandsTest, ACloseByPositionCodeClosesThatPositionAmongTwoOfOneSymbol) {
    // The long ACME position comes first, which makes it the one the bare symbol stands for. The
    // short can then be reached only by its code.
    connect(session({held("ACME", 100.0, "POS-A1-ACME-L"), held("ACME", -50.0, "POS-A1-ACME-S"),
                     held("CRUX", -200.0)},
                    {instrument("I7", "ACME")}));
    // The code is inserted as raw JSON, so callers pass either a quoted string or the word null.
    // The symbol is typed in lower case to show which spelling the answers and the orders use.
    const auto close = [&](std::string_view code) {
        return call("close_symbol_position",
                    R"({"accountId":"A1","symbol":"acme","fraction":1,"positionCode":)" +
                        std::string(code) + "}");
    };
    // Puts the last order into one comparable line. std::to_string prints six decimals, so 50
    // reads as 50.000000, and an empty list gives "none" instead of reading past its end.
    const auto last_order = [&]() -> std::string {
        const std::vector<OrderRequest> placed = broker_->orders_placed();
        if (placed.empty()) {
            return "none";
        }
        const OrderRequest& sent = placed.back();
        return sent.side + " " + sent.symbol + " " + std::to_string(sent.quantity) + " " +
               sent.position_effect.value_or("") + " " + sent.instrument_id.value_or("");
    };
    ASSERT_TRUE(close(R"("POS-A1-ACME-S")").ok);
    // The short of -50 is bought back with 50. The order carries the position's own spelling ACME
    // and the instrument found under it, not the typed "acme".
    EXPECT_EQ(last_order(), "BUY ACME 50.000000 CLOSING I7");
    // Error texts quote the symbol as the page typed it.
    EXPECT_EQ(close(R"("POS-A1-ACME-S")").body, "Already closing acme");
    // The close of the short is still under way, yet the long may close: what is held is the
    // single position, not its symbol.
    ASSERT_TRUE(close(R"("POS-A1-ACME-L")").ok);
    EXPECT_EQ(last_order(), "SELL ACME 100.000000 CLOSING I7");
    // The symbol alone names the first ACME position, the long one, whose close is under way.
    EXPECT_EQ(close("null").body, "Already closing acme");
    // A code that matches no position is an error. The command does not fall back to the symbol,
    // which would close a position the page did not mean.
    EXPECT_EQ(close(R"("POS-A1-ACME-X")").body, "No position found for acme");
    // Of the five calls, only the first close of each position became an order.
    EXPECT_EQ(broker_->count("place_order"), 2u);
}

// The results fit one rule: the held amount times the fraction, taken to a whole number, at least
// 1 and at most what is held. The side is opposite to the sign of the quantity.
TEST_F(OrderCommandsTest, CloseSymbolPositionClosesTheFractionWithAnOppositeClosingOrder) {
    // A case gives the signed quantity held, the fraction as JSON text, and the order expected:
    // closed is always positive, since the side carries the direction.
    struct Case {
        double quantity;
        std::string_view fraction;
        std::string_view side;
        double closed;
    };
    // Half of 101 is 50.5 and closes 51. Half of 0.4 is 0.2, which is raised to 1 and then cut to
    // the 0.4 held, so the upper limit wins over the minimum. A fraction of 0.0 or -0.5 still
    // closes 1, and 1.5 on 200 would be 300 but stops at 200.
    const Case cases[] = {
        {101.0, "0.5", "SELL", 51.0}, {-300.0, "0.5", "BUY", 150.0}, {1.0, "0.5", "SELL", 1.0},
        {0.4, "0.5", "SELL", 0.4},    {200.0, "0.0", "SELL", 1.0},   {200.0, "1.5", "SELL", 200.0},
        {200.0, "1", "SELL", 200.0},  {200.0, "2.0", "SELL", 200.0}, {200.0, "-0.5", "SELL", 1.0},
        {-0.4, "0.25", "BUY", 0.4},
    };
    for (const Case& c : cases) {
        connect(session({held("AAPL", c.quantity)}, {instrument("I1", "AAPL")}));
        // Has to follow connect, because the session passed there brings an empty order list.
        // Without a final closing order the close of the previous pass would still be under way
        // and this one would be refused.
        report_filled("AAPL");  // the close of the case before
        const shell::CallAnswer answer =
            call("close_symbol_position", R"({"accountId":"A1","symbol":"aapl","fraction":)" +
                                              std::string(c.fraction) + "}");
        EXPECT_TRUE(answer.ok) << c.quantity << " " << c.fraction;
        EXPECT_EQ(answer.body, "\"placed\"");
        // Without a price argument the close is a market order for the day. The symbol is the
        // stored AAPL although the page asked for "aapl".
        EXPECT_EQ(broker_->orders_placed().back(), (OrderRequest{.symbol = "AAPL",
                                                                 .side = std::string(c.side),
                                                                 .order_type = "MARKET",
                                                                 .quantity = c.closed,
                                                                 .price = std::nullopt,
                                                                 .stop_price = std::nullopt,
                                                                 .tif = "DAY",
                                                                 .position_effect = "CLOSING",
                                                                 .instrument_id = "I1"}))
            << c.quantity << " " << c.fraction;
    }
}

// The symbol argument may also be a position code. Then the order carries the upper-cased code as
// its symbol, here PC1 and not X, and a price turns the market order into a limit order.
TEST_F(OrderCommandsTest, CloseSymbolPositionAtALimitOrByPositionCode) {
    // OTHER stands first and has no code, so the search has to go past it. Only X, a short of 20,
    // can explain a BUY of 20.
    connect(session({held("OTHER", 5.0), held("X", -20.0, "PC1")}));
    struct Case {
        std::string_view args;
        std::string order_type;
        std::optional<double> price;
        std::string symbol;
    };
    // A null price means the same as a missing one: both give a market order with no price.
    const Case cases[] = {
        {R"({"accountId":"A1","symbol":"pc1","fraction":1,"price":12.5})", "LIMIT", 12.5, "PC1"},
        {R"({"accountId":"A1","symbol":"pc1","fraction":1,"price":null})", "MARKET", std::nullopt,
         "PC1"},
        {R"({"accountId":"A1","symbol":"Pc1","fraction":1})", "MARKET", std::nullopt, "PC1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call("close_symbol_position", c.args).ok) << c.args;
        // Reported under PC1, the symbol the order went out with. The position itself stays at
        // -20, which is why each case closes 20 again.
        report_filled("PC1");
        const OrderRequest sent = broker_->orders_placed().back();
        EXPECT_EQ(sent.symbol, c.symbol) << c.args;
        EXPECT_EQ(sent.side, "BUY") << c.args;
        EXPECT_EQ(sent.quantity, 20.0) << c.args;
        EXPECT_EQ(sent.order_type, c.order_type) << c.args;
        EXPECT_EQ(sent.price, c.price) << c.args;
        EXPECT_EQ(sent.instrument_id, std::nullopt) << c.args;
    }
}

// The broker answers a close before the close shows in the state; a second close sent then would
// open the opposite position. It goes out only once every closing order of the symbol is final
// and the state showed the first close.
TEST_F(OrderCommandsTest, ASecondCloseWaitsUntilEveryClosingOrderOfTheSymbolIsFinal) {
    // TSLA is there to show that a close under way for AAPL does not hold up another symbol.
    connect(session({held("AAPL", 100.0), held("TSLA", -5.0)}));
    const auto closes_sent = [&] { return broker_->count("place_order"); };
    // Tries the close in two spellings, the second with another fraction and a limit price, since
    // none of these may get round the hold. The number of orders is compared as well: a refusal
    // must not have sent anything before it answered.
    const auto refused_again = [&](std::string_view when) {
        const std::size_t before = closes_sent();
        for (const auto& [args, text] :
             {std::pair{R"({"accountId":"A1","symbol":"AAPL","fraction":1})",
                        "Already closing AAPL"},
              std::pair{R"({"accountId":"A1","symbol":"aapl","fraction":0.5,"price":15})",
                        "Already closing aapl"}}) {
            const shell::CallAnswer answer = call("close_symbol_position", args);
            EXPECT_FALSE(answer.ok) << when << " " << args;
            EXPECT_EQ(answer.body, text) << when << " " << args;
        }
        EXPECT_EQ(closes_sent(), before) << when;
    };
    // Edits the session state in place, the way a broker update would reach it. It needs a
    // connected session, as the optional is dereferenced unchecked.
    const auto change = [&](auto&& edit) {
        gui_->state.with([&](std::optional<AppState>& state) { edit(*state); });
    };
    // Expects the close to be accepted and exactly one more order to reach the broker.
    const auto closes = [&](std::string_view when) {
        const std::size_t before = closes_sent();
        EXPECT_TRUE(
            call("close_symbol_position", R"({"accountId":"A1","symbol":"AAPL","fraction":1})").ok)
            << when;
        EXPECT_EQ(closes_sent(), before + 1) << when;
    };
    // An order without legs, recognised as a close by its SELL side against the long position. Its
    // instrument is in lower case, so orders must be matched to the symbol without regard to case.
    const auto closing_order = [](std::string key, std::string status) {
        return Order{.instrument = "aapl",
                     .status = std::move(status),
                     .side = "SELL",
                     .order_chain_id = std::move(key)};
    };

    closes("the first close");
    // The first close was answered, but the state shows neither an order nor a new quantity. The
    // answer alone must not release the hold.
    refused_again("answered, the position as it was");
    EXPECT_TRUE(
        call("close_symbol_position", R"({"accountId":"A1","symbol":"TSLA","fraction":1})").ok);
    change([&](AppState& s) { s.orders.push_back(closing_order("X1", "WORKING")); });
    refused_again("the closing order working");

    // A rejected order is final and closed nothing, so the full position may be closed again.
    change([](AppState& s) { s.orders.back().status = "REJECTED"; });
    closes("the closing order rejected");
    // X1 is still listed as rejected, but it belongs to the first close. An order that was already
    // final before the second close does not release that one.
    refused_again("after the second close");

    // Filled in part: the quantity moved, yet 60 of the close still work and may fill.
    change([&](AppState& s) {
        s.orders.push_back(closing_order("X2", "PARTIALLY_FILLED"));
        s.positions[0].quantity = 40.0;
    });
    refused_again("filled in part");
    // An order missing from the list is not the same as a final one. X2 was last seen partly
    // filled, so the close stays held even though the quantity has already moved from 100 to 40.
    change([](AppState& s) { s.orders.pop_back(); });
    refused_again("a list that leaves the working order out");
    // X2 returns with a final status. With its remainder cancelled, the 40 still held can be
    // closed.
    change([&](AppState& s) { s.orders.push_back(closing_order("X2", "CANCELED")); });
    closes("the rest cancelled");

    // A closing order of the symbol from elsewhere (marked closing, whatever its side) that is
    // still working holds the close too.
    change([](AppState& s) {
        // X3 is the filled order of the latest close and would release it on its own. X4 keeps it
        // held: it is a BUY on a long position, so only its CLOSING leg marks it as a closing
        // order.
        s.orders.push_back(
            Order{.instrument = "AAPL",
                  .status = "FILLED",
                  .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
                  .order_chain_id = "X3"});
        s.orders.push_back(
            Order{.instrument = "AAPL",
                  .status = "WORKING",
                  .side = "BUY",
                  .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
                  .order_chain_id = "X4"});
    });
    refused_again("another closing order working");
    // The last order in the list is X4. With it expired, no closing order of AAPL is left open.
    change([](AppState& s) { s.orders.back().status = "EXPIRED"; });
    closes("every closing order final");

    refused_again("after the close that went out");
    // The current account changes while the positions stay the same. A2's close goes out although
    // A1's close of the same symbol is still held, so the hold is kept by account as well as by
    // symbol.
    change([](AppState& s) { s.current_account = test_support::account("A2"); });
    EXPECT_TRUE(
        call("close_symbol_position", R"({"accountId":"A2","symbol":"AAPL","fraction":1})").ok)
        << "another account current";
}

// A close whose call failed may or may not have been placed. Only a refusal the platform
// answered with a status frees the symbol at once; a lost answer keeps it closing until the state
// shows the close, or until a refresh begun after the failure shows neither its order nor a change.
TEST_F(OrderCommandsTest, AFailedCloseFreesTheSymbolOnlyWhenItSurelyPlacedNothing) {
    constexpr std::string_view kClose = R"({"accountId":"A1","symbol":"AAPL","fraction":1})";
    // freed tells whether a second close may go out right after the error, without any news from
    // the state.
    struct Case {
        std::string_view name;
        Error error;
        bool freed;
    };
    // Having a status is not enough: 400 and 422 release the symbol, while 502 leaves open whether
    // the order was taken. A timeout and a lost connection bring no status and are treated as just
    // as uncertain.
    const Case cases[] = {
        {"refused with 400", http_status_error(400, "http://x/api/orders/single", "bad"), true},
        {"refused with 422", http_status_error(422, "http://x/api/orders/single", "no"), true},
        {"a server failure", http_status_error(502, "http://x/api/orders/single", ""), false},
        {"no answer in time",
         http_transport_error("http://x/api/orders/single", TransportFailure::NetworkError,
                              "operation timed out", std::nullopt),
         false},
        {"the connection lost", Error::websocket("connection reset"), false},
    };
    connect(session({held("AAPL", 100.0)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of closes under way lives with the object that runs the commands, not with
        // the shared state. A new one for each case therefore starts without the hold the last
        // case left behind.
        test::CommandCalls calls{gui_};  // no close under way from the case before
        // The callback refers to the loop variable, so it is removed again further down, before
        // the next case starts. Its removal also brings back the broker's ordinary "placed" reply
        // for the later calls.
        broker_->on_place_order = [&](const OrderRequest&) -> Result<std::string> {
            return std::unexpected(c.error);
        };
        EXPECT_EQ(calls.call("close_symbol_position", kClose).body, c.error.display());
        broker_->on_place_order = nullptr;
        // Called directly after the failure, with the state unchanged, so the answer depends only
        // on the kind of error.
        const shell::CallAnswer again = calls.call("close_symbol_position", kClose);
        EXPECT_EQ(again.ok, c.freed) << again.body;
        if (!c.freed) {
            EXPECT_EQ(again.body, "Already closing AAPL");
            // The refresh finds neither an order nor a change: nothing was placed.
            EXPECT_TRUE(calls.call("refresh", "{}").ok);
            // The state still shows 100 and no orders after the refresh, so the retry cannot close
            // the position twice.
            EXPECT_TRUE(calls.call("close_symbol_position", kClose).ok);
        }
    }
}

TEST_F(OrderCommandsTest, ACloseWhoseAnswerWasLostHoldsOnceItsOrderShows) {
    constexpr std::string_view kClose = R"({"accountId":"A1","symbol":"AAPL","fraction":1})";
    connect(session({held("AAPL", 100.0)}));
    // To the caller this is a failed call, although the platform may have taken the order. The
    // next steps show the order turning up after all.
    broker_->on_place_order = [](const OrderRequest&) -> Result<std::string> {
        return std::unexpected(Error::http("http://x/api/orders/single: operation timed out"));
    };
    EXPECT_FALSE(call("close_symbol_position", kClose).ok);
    broker_->on_place_order = nullptr;
    // The platform had taken it: its order shows working, and a refresh frees nothing.
    gui_->state.with([](std::optional<AppState>& state) {
        state->orders.push_back(Order{
            .instrument = "AAPL", .status = "WORKING", .side = "SELL", .order_chain_id = "L1"});
    });
    // The refresh itself succeeds. It would release the close only if it showed neither an order
    // nor a change, and here L1 is listed as working.
    EXPECT_TRUE(call("refresh", "{}").ok);
    EXPECT_EQ(call("close_symbol_position", kClose).body, "Already closing AAPL");
    gui_->state.with([](std::optional<AppState>& state) {
        state->orders.back().status = "FILLED";
        state->positions[0].quantity = 0.0;
    });
    // The changed answer shows that the hold is gone: L1 is filled, and the refusal now comes from
    // the empty position.
    EXPECT_EQ(call("close_symbol_position", kClose).body, "Position for AAPL has zero quantity");
    // The single call is the one whose answer was lost. The later attempts were turned away before
    // they reached the broker.
    EXPECT_EQ(broker_->count("place_order"), 1u);
}

// Each order command names the account the page showed; the broker is asked nothing when that is
// not the account it trades on, whether the state moved on or a switch moved the broker first.
AppState paper_accounts_a1_and_a2() {
    // Two paper accounts with A1 current and a long AAPL position, so that a close has something
    // to act on and a switch has somewhere to go.
    AppState state = session({held("AAPL", 100.0)});
    state.current_account->paper_money = true;
    // The list is rebuilt after the flag is set, because session copied the account into it
    // earlier. Otherwise the listed A1 would lack the flag that the current one has.
    state.accounts = {*state.current_account, test_support::account("A2")};
    state.accounts.back().paper_money = true;
    return state;
}

TEST_F(OrderCommandsTest, ACommandForAnAccountNotCurrentSendsNothing) {
    connect(paper_accounts_a1_and_a2());
    // The two commands that can bring a new order to an account. The id string is an open JSON
    // object, which each entry continues and closes.
    const auto commands_for = [](std::string_view account) {
        const std::string id = R"({"accountId":")" + std::string(account) + R"(",)";
        return std::vector<std::pair<std::string, std::string>>{
            {"place_order", id + R"("symbol":"AAPL","side":"BUY","orderType":"LIMIT",)"
                                 R"("quantity":1,"price":2,"tif":"DAY"})"},
            {"close_symbol_position", id + R"("symbol":"AAPL","fraction":1})"},
        };
    };
    // Checks both commands for one account and expects the same text, whichever of them was
    // called.
    const auto all_refused = [&](std::string_view account, std::string_view when) {
        for (const auto& [command, args] : commands_for(account)) {
            const shell::CallAnswer answer = call(command, args);
            EXPECT_FALSE(answer.ok) << when << " " << command;
            EXPECT_EQ(answer.body, "Account changed: nothing was sent") << when << " " << command;
        }
    };
    all_refused("A2", "another account than the current one");
    // An empty account id is not taken to mean the current account.
    all_refused("", "no account named");
    // A cancel takes nothing new to an account, so it goes to any account of the login: an order
    // sent just before a switch stays listed under its own account until it ends.
    for (const std::string_view account : {"", "Z9"}) {
        EXPECT_EQ(call("cancel_order",
                       R"({"accountId":")" + std::string(account) + R"(","orderChainId":"C1"})")
                      .body,
                  "Account changed: nothing was sent")
            << account;
    }
    EXPECT_TRUE(broker_->calls().empty());

    // The broker answers the switch at once; its own account event and the lists come later.
    broker_->on_switch_account = [](std::string_view) -> Result<void> { return {}; };
    // The broker now trades on A2 while the state still names A1. From here on, the two disagree
    // about the account.
    ASSERT_TRUE(call("switch_account", R"({"accountId":"A2"})").ok);
    // The switch may leave calls of its own in the record, so the later check compares with this
    // number instead of with zero.
    const std::size_t switch_calls = broker_->calls().size();
    // The state alone would allow A1. The refusal shows that the account last switched to at the
    // broker is checked too.
    all_refused("A1", "after the switch was answered, before the state shows it");
    // The state still shows A1's positions: a close of A2's would size its order by them.
    EXPECT_EQ(
        call("close_symbol_position", R"({"accountId":"A2","symbol":"AAPL","fraction":1})").body,
        "Account changed: nothing was sent");
    EXPECT_EQ(broker_->calls().size(), switch_calls);
    // In the same gap both cancels go out, each with the account the page named, because A1 and A2
    // are both listed.
    EXPECT_TRUE(call("cancel_order", R"({"accountId":"A2","orderChainId":"C9"})").ok);
    EXPECT_TRUE(call("cancel_order", R"({"accountId":"A1","orderChainId":"C1"})").ok);
    EXPECT_EQ(broker_->calls_to("cancel_order"),
              (std::vector<test::BrokerCall>{{"cancel_order", {"A2", "C9"}},
                                             {"cancel_order", {"A1", "C1"}}}));
}

// While the broker has not answered a switch it may trade on either account: nothing new goes
// out, yet the old account's orders can still be cancelled. A failed switch leaves the old
// account as it was.
TEST_F(OrderCommandsTest, WhileASwitchWaitsOnlyTheOldAccountsCancelsGoOut) {
    connect(paper_accounts_a1_and_a2());
    test::CommandCalls switcher{gui_};  // the switch waits on a thread of its own
    std::promise<void> switch_called;
    std::promise<Result<void>> switch_answer;
    // The callback reports that it was entered and then blocks until the test supplies the answer.
    // The future is shared so that the lambda can be copied and can call get without being
    // mutable. It serves one switch only: a second set_value on the promise would throw.
    broker_->on_switch_account =
        [&, answer = switch_answer.get_future().share()](std::string_view) -> Result<void> {
        switch_called.set_value();
        return answer.get();
    };
    // The async policy forces a separate thread. A deferred call would start only at get, and the
    // wait below would never end.
    auto switching = std::async(std::launch::async, [&] {
        return switcher.call("switch_account", R"({"accountId":"A2"})");
    });
    // From here the broker is known to be inside the switch, so the checks below do not race with
    // its start.
    switch_called.get_future().wait();
    // These checks use EXPECT so that the test goes on to set the answer. An early return would
    // block in the destructor of the async future, which waits for a thread that is itself waiting
    // for that answer.
    EXPECT_EQ(
        call("close_symbol_position", R"({"accountId":"A1","symbol":"AAPL","fraction":1})").body,
        "Account changed: nothing was sent");
    EXPECT_EQ(call("place_order", order_args("AAPL", "BUY")).body,
              "Account changed: nothing was sent");
    EXPECT_TRUE(call("cancel_order", R"({"accountId":"A1","orderChainId":"C1"})").ok);
    switch_answer.set_value(std::unexpected(Error::http("HTTP 500 from x: busy")));
    // get also waits for the switching thread, so the failed switch is fully handled before the
    // next order is tried.
    EXPECT_FALSE(switching.get().ok);
    // After the failure A1 is accepted again without any change to the state.
    EXPECT_TRUE(call("place_order", order_args("AAPL", "BUY")).ok);
    // The one order is the one after the failed switch; the attempt during it did not count.
    EXPECT_EQ(broker_->count("place_order"), 1u);
    EXPECT_EQ(broker_->calls_to("cancel_order"),
              (std::vector<test::BrokerCall>{{"cancel_order", {"A1", "C1"}}}));
}

// A take-profit rests on the selling side before the close: it is no order of the close and holds
// nothing. Once the close filled and the trader bought back, the new position closes.
TEST_F(OrderCommandsTest, AGuardThatAnOlderRestingOrderDoesNotHold) {
    constexpr std::string_view kClose = R"({"accountId":"A1","symbol":"AAPL","fraction":1})";
    AppState state = session({held("AAPL", 100.0)});
    // By side, leg and status TP1 looks just like an order of the close itself. Only its presence
    // before the close was sent tells them apart.
    state.orders = {Order{.order_type = "LIMIT",
                          .instrument = "AAPL",
                          .status = "WORKING",
                          .side = "SELL",
                          .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
                          .order_chain_id = "TP1",
                          .quantity = -100.0,
                          .limit_price = 200.0}};
    connect(state);
    // A working closing order that the state already shows does not prevent a first close.
    ASSERT_TRUE(call("close_symbol_position", kClose).ok);
    // Filled, and bought back: the take-profit still works.
    report_filled("AAPL");
    // Two separate updates let the state pass through 0 before it shows 100 again. In a single
    // update the quantity would go from 100 to 100, and the sale and the new purchase would not
    // show.
    gui_->state.with([](std::optional<AppState>& s) { s->positions[0].quantity = 0.0; });
    gui_->state.with([](std::optional<AppState>& s) { s->positions[0].quantity = 100.0; });
    EXPECT_TRUE(call("close_symbol_position", kClose).ok);
    EXPECT_EQ(broker_->count("place_order"), 2u);
    // The second close is held like the first, so releasing one leaves the guard in force for the
    // next.
    EXPECT_EQ(call("close_symbol_position", kClose).body, "Already closing AAPL");
}

// A close belongs to its account: a state of another account frees nothing of it, and once its
// account is current again the close still holds while its order works.
TEST_F(OrderCommandsTest, ACloseHoldsAcrossAnAccountRoundTrip) {
    AppState state = paper_accounts_a1_and_a2();
    connect(state);
    ASSERT_TRUE(
        call("close_symbol_position", R"({"accountId":"A1","symbol":"AAPL","fraction":1})").ok);
    // Of the 100 to sell 40 are filled, which leaves 60 in the position and 60 still working in
    // X1.
    gui_->state.with([](std::optional<AppState>& s) {
        s->orders.push_back(Order{.instrument = "AAPL",
                                  .status = "PARTIALLY_FILLED",
                                  .side = "SELL",
                                  .order_chain_id = "X1",
                                  .quantity = -100.0,
                                  .filled_quantity = -40.0});
        s->positions[0].quantity = 60.0;
    });
    // Does a switch in its two steps: the broker accepts it, then the state of the new account
    // replaces the old one. The ASSERT leaves only this lambda, not the test.
    const auto switch_to = [&](std::string id, AppState shown) {
        broker_->on_switch_account = [](std::string_view) -> Result<void> { return {}; };
        ASSERT_TRUE(call("switch_account", R"({"accountId":")" + id + R"("})").ok);
        gui_->state.with([&](std::optional<AppState>& s) { *s = std::move(shown); });
    };
    AppState on_a2 = paper_accounts_a1_and_a2();
    on_a2.current_account = on_a2.accounts[1];
    // Copied before the switch, because showing A2 overwrites the state, and with it the working
    // order X1 that the return to A1 has to bring back.
    const AppState on_a1 = *gui_->state.get();
    switch_to("A2", on_a2);
    // A2's AAPL is a position of its own.
    EXPECT_TRUE(
        call("close_symbol_position", R"({"accountId":"A2","symbol":"AAPL","fraction":1})").ok);
    // X1 is listed as partly filled again. Neither the time spent on A2 nor the close sent there
    // has released A1's close.
    switch_to("A1", on_a1);
    EXPECT_EQ(
        call("close_symbol_position", R"({"accountId":"A1","symbol":"AAPL","fraction":1})").body,
        "Already closing AAPL");
    // One close for each account; the attempt after the return was not sent.
    EXPECT_EQ(broker_->count("place_order"), 2u);
}

TEST_F(OrderCommandsTest, EachCommandsErrorTextsBeforeDuringAndAfterASession) {
    struct Case {
        std::string_view command;
        std::string args;
        std::string_view text;
    };
    // With no session yet, even the close answers "Not connected" and does not complain about a
    // missing position.
    const Case before[] = {
        {"place_order", order_args("AAPL", "BUY"), "Not connected"},
        {"cancel_order", R"({"accountId":"A1","orderChainId":"C1"})", "Not connected"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"AAPL","fraction":1})",
         "Not connected"},
    };
    // A position without a known quantity is answered like one with zero. The texts repeat the
    // symbol as typed, so "Zero" stays "Zero".
    const Case during[] = {
        {"close_symbol_position", R"({"accountId":"A1","symbol":"zzz","fraction":1})",
         "No position found for zzz"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"noqty","fraction":1})",
         "Position for noqty has zero quantity"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"Zero","fraction":1})",
         "Position for Zero has zero quantity"},
    };
    // The positions outlive the connection. A close looks up the position first, so an unknown or
    // empty one still gets its own text, and only "aapl", which could be closed, gets as far as
    // the missing connection.
    const Case after[] = {
        {"place_order", order_args("AAPL", "BUY"), "Not connected"},
        {"cancel_order", R"({"accountId":"A1","orderChainId":"C1"})", "Not connected"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"zzz","fraction":1})",
         "No position found for zzz"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"noqty","fraction":1})",
         "Position for noqty has zero quantity"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"aapl","fraction":1})",
         "Not connected"},
    };
    // Takes a span so that the three tables, which differ in length, can share one check.
    const auto check = [&](std::span<const Case> cases, std::string_view when) {
        for (const Case& c : cases) {
            const shell::CallAnswer answer = call(std::string(c.command), c.args);
            EXPECT_FALSE(answer.ok) << when << " " << c.command << " " << c.args;
            EXPECT_EQ(answer.body, c.text) << when << " " << c.command << " " << c.args;
        }
    };
    check(before, "before");
    connect(session({held("AAPL", 100.0), held("NOQTY", std::nullopt), held("ZERO", 0.0)}));
    check(during, "during");
    disconnect();
    check(after, "after");
    EXPECT_TRUE(broker_->calls().empty());
}

TEST_F(OrderCommandsTest, CancelOrderWithoutACurrentAccountHasNoAccountId) {
    AppState no_account = session({});
    // A1 remains in the account list, yet that does not help: a cancel needs a current account
    // before the named one is compared.
    no_account.current_account.reset();
    connect(no_account);
    EXPECT_EQ(call("cancel_order", R"({"accountId":"A1","orderChainId":"C1"})").body,
              "No account ID available");
    // No state at all gives the same answer as a state without a current account.
    gui_->state.set(std::nullopt);
    EXPECT_EQ(call("cancel_order", R"({"accountId":"A1","orderChainId":"C1"})").body,
              "No account ID available");
    EXPECT_TRUE(broker_->calls().empty());
}

TEST_F(OrderCommandsTest, TurnsAwayArgumentsOfTheWrongType) {
    connect(session({}));
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view text;
    };
    // Values are not converted: the text "1" is no number and the number 1 is no string. A missing
    // key is reported under the command's name, in the page's spelling, such as orderChainId.
    const Case cases[] = {
        {"place_order",
         R"({"accountId":"A1","symbol":"A","side":"BUY","orderType":"LIMIT","quantity":"1","tif":"DAY"})",
         "invalid args `quantity` for command `place_order`: invalid type: string \"1\", "
         "expected f64"},
        {"place_order",
         R"({"accountId":"A1","symbol":1,"side":"BUY","orderType":"LIMIT","quantity":1,"tif":"DAY"})",
         "invalid args `symbol` for command `place_order`: invalid type: integer `1`, expected a "
         "string"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"A"})",
         "invalid args `fraction` for command `close_symbol_position`: command "
         "close_symbol_position missing required key fraction"},
        {"cancel_order", R"({"accountId":"A1"})",
         "invalid args `orderChainId` for command `cancel_order`: command cancel_order missing "
         "required key orderChainId"},
        {"close_symbol_position", R"({"symbol":"A","fraction":1})",
         "invalid args `accountId` for command `close_symbol_position`: command "
         "close_symbol_position missing required key accountId"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(std::string(c.command), c.args).body, c.text) << c.args;
    }
    // The arguments are read before the broker is involved, so a malformed call has no effect.
    EXPECT_TRUE(broker_->calls().empty());
}

// Stands outside the fixture and builds its own objects, so that the same command object can run
// first without a session and then with one.
TEST(OrderCommandsDebugLines, PlaceOrderPrintsItsArgumentsLookupsAndReply) {
    // The lines are printed only with debug output on. Without it there is nothing to compare, so
    // the test is skipped and does not fail.
    if (!debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    auto gui = std::make_shared<GuiState>(std::nullopt);
    auto broker = std::make_shared<test::FakeBroker>();
    test::CommandCalls calls(gui);
    const std::string args =
        R"({"accountId":"A1","symbol":"aapl","side":"SELL","orderType":"LIMIT","quantity":100,"price":2,)"
        R"("stopPrice":0.5,"tif":"DAY"})";
    {
        // Lives in a block of its own, so this capture has ended before the second one starts.
        const test_support::StderrCapture stderr_lines;
        EXPECT_EQ(calls.call("place_order", args).body, "Not connected");
        // The arguments and lookups are printed even though the call ends in "Not connected"; only
        // the success line is absent. Optional prices appear as Some(2.0) with a decimal, while
        // the quantity 100 is printed without one.
        EXPECT_EQ(stderr_lines.lines(),
                  (std::vector<std::string>{
                      "[order] place_order: symbol=aapl side=SELL type=LIMIT qty=100 "
                      "price=Some(2.0) stop=Some(0.5) tif=DAY",
                      "[order] instrument_id=None position_effect=None"}));
    }
    // The instrument id contains a quote, to show that ids are escaped in the printed line.
    test::install_session(*gui, broker,
                          session({held("AAPL", 100.0)}, {instrument("I\"1", "AAPL")}));
    const test_support::StderrCapture stderr_lines;
    EXPECT_TRUE(calls.call("place_order", args).ok);
    // Neither price nor stopPrice is given. Both may be left out and are printed as None.
    EXPECT_TRUE(
        calls
            .call(
                "place_order",
                R"({"accountId":"A1","symbol":"B","side":"BUY","orderType":"MARKET","quantity":0.125,)"
                R"("tif":"GTC"})")
            .ok);
    // Three lines for each order, in the order of the steps: arguments, lookups, reply. The first
    // finds its instrument and closes the long AAPL, the second matches neither.
    EXPECT_EQ(stderr_lines.lines(),
              (std::vector<std::string>{
                  "[order] place_order: symbol=aapl side=SELL type=LIMIT qty=100 "
                  "price=Some(2.0) stop=Some(0.5) tif=DAY",
                  "[order] instrument_id=Some(\"I\\\"1\") position_effect=Some(\"CLOSING\")",
                  "[order] success: placed",
                  "[order] place_order: symbol=B side=BUY type=MARKET qty=0.125 price=None "
                  "stop=None tif=GTC",
                  "[order] instrument_id=None position_effect=None", "[order] success: placed"}));
}

}  // namespace
}  // namespace velmora::gui::commands
