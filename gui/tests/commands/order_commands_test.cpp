// The order commands as the page calls them, against the fake broker: what each broker operation
// receives, the position effect and close quantities read from the session state, and every
// error text.
#include <gtest/gtest.h>

#include "debug.hpp"
#include "support/broker_command_test.hpp"
#include "support/stderr_capture.hpp"
#include "tests/support/records.hpp"

namespace velmora::gui::commands {
namespace {

using test_support::instrument;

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

AppState session(std::vector<Position> positions, std::vector<Instrument> instruments = {}) {
    AppState state;
    state.current_account = test_support::account("A1");
    state.accounts = {*state.current_account};
    state.positions = std::move(positions);
    state.instruments = std::move(instruments);
    return state;
}

std::string order_args(std::string_view symbol, std::string_view side) {
    return R"({"symbol":")" + std::string(symbol) + R"(","side":")" + std::string(side) +
           R"(","orderType":"LIMIT","quantity":10,"price":1.5,"tif":"GTC"})";
}

class OrderCommandsTest : public test::BrokerCommandTest {
  protected:
    // The broker reports an order of `symbol` filled, as it does once a close went through.
    void report_filled(std::string symbol) {
        gui_->state.with([&](std::optional<AppState>& state) {
            state->orders.push_back(Order{.instrument = std::move(symbol),
                                          .status = "FILLED",
                                          .order_chain_id = "F" + std::to_string(++filled_)});
        });
    }

  private:
    int filled_ = 0;
};

TEST_F(OrderCommandsTest, PlaceOrderMarksOnlyAnOrderThatReducesTheFirstPositionAsClosing) {
    connect(
        session({held("AAPL", 100.0), held("AAPL", -50.0), held("TSLA", -100.0), held("ZERO", 0.0),
                 held("NOQTY", std::nullopt)},
                {instrument("I1", "AAPL"), instrument("I2", "msft"), instrument("I3", "STRASSE"),
                 instrument(std::nullopt, "NOID"), instrument("I4", "TSLA")}));
    struct Case {
        std::string_view symbol;
        std::string_view side;
        std::optional<std::string> instrument_id;
        std::optional<std::string> position_effect;
    };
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
    };
    for (const Case& c : cases) {
        const shell::CallAnswer answer = call("place_order", order_args(c.symbol, c.side));
        EXPECT_TRUE(answer.ok) << c.symbol << " " << c.side;
        EXPECT_EQ(answer.body, "\"placed\"");
        ASSERT_FALSE(broker_->orders_placed().empty());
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
    EXPECT_EQ(broker_->count("place_order"), std::size(cases));
}

TEST_F(OrderCommandsTest, PlaceOrderForwardsTheFieldsAsGivenAndTheBrokersReply) {
    broker_->on_place_order = [](const OrderRequest&) -> Result<std::string> {
        return std::string(R"({"orderId":"9"})");
    };
    connect(AppState{});
    const shell::CallAnswer answer =
        call("place_order",
             R"({"symbol":"X","side":"BUY","orderType":"STOP_MARKET","quantity":0.25,"price":null,)"
             R"("stopPrice":9,"tif":"DAY"})");
    EXPECT_TRUE(answer.ok);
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

    // Without a session state the order still goes out, without id and effect.
    gui_->state.set(std::nullopt);
    EXPECT_TRUE(call("place_order", order_args("aapl", "SELL")).ok);
    EXPECT_EQ(broker_->orders_placed().back().position_effect, std::nullopt);
    EXPECT_EQ(broker_->orders_placed().back().instrument_id, std::nullopt);
}

TEST_F(OrderCommandsTest, AFailedOrderIsAlwaysPrintedAndAnsweredWithoutPrefix) {
    broker_->on_place_order = [](const OrderRequest&) -> Result<std::string> {
        return std::unexpected(Error::http("order rejected: 400"));
    };
    connect(session({}));
    const test_support::StderrCapture stderr_lines;
    const shell::CallAnswer answer = call("place_order", order_args("AAPL", "BUY"));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "HTTP error: order rejected: 400");
    EXPECT_EQ(stderr_lines.lines(),
              std::vector<std::string>{"[order] FAILED: HTTP error: order rejected: 400"});
}

TEST_F(OrderCommandsTest, ABrokerCallThatDiesIsAJoinErrorAndPrintsNothing) {
    broker_->throw_on("place_order", "boom");
    broker_->throw_on("cancel_order", "boom");
    broker_->throw_on("close_position", "boom");
    connect(session({held("AAPL", 100.0)}));
    const test_support::StderrCapture stderr_lines;
    const std::pair<std::string_view, std::string> calls[] = {
        {"place_order", order_args("AAPL", "BUY")},
        {"cancel_order", R"({"orderChainId":"C1"})"},
        {"close_position", R"({"positionCode":"P1","symbol":"AAPL"})"},
        {"close_symbol_position", R"({"symbol":"AAPL","fraction":1})"},
    };
    for (const auto& [command, args] : calls) {
        const shell::CallAnswer answer = call(std::string(command), args);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.body, "Task join error: task panicked: boom") << command;
    }
    EXPECT_EQ(stderr_lines.text(), "");
}

TEST_F(OrderCommandsTest, CancelOrderCancelsInTheCurrentAccount) {
    broker_->on_cancel_order = [](std::string_view, std::string_view) -> Result<std::string> {
        return std::string("Order C1 cancelled");
    };
    connect(session({}));
    for (std::string_view chain : {"C1", ""}) {
        const shell::CallAnswer answer =
            call("cancel_order", R"({"orderChainId":")" + std::string(chain) + "\"}");
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, "\"Order C1 cancelled\"");
    }
    EXPECT_EQ(broker_->calls_to("cancel_order"),
              (std::vector<test::BrokerCall>{{"cancel_order", {"A1", "C1"}},
                                             {"cancel_order", {"A1", ""}}}));

    broker_->on_cancel_order = [](std::string_view, std::string_view) -> Result<std::string> {
        return std::unexpected(Error::http("cancel failed"));
    };
    EXPECT_EQ(call("cancel_order", R"({"orderChainId":"C2"})").body, "HTTP error: cancel failed");
}

TEST_F(OrderCommandsTest, ClosePositionPassesCodeAndSymbolUnchanged) {
    connect(session({}));
    const shell::CallAnswer answer =
        call("close_position", R"({"positionCode":"pc-1","symbol":"aapl"})");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "\"closed\"");
    EXPECT_EQ(broker_->calls_to("close_position"),
              (std::vector<test::BrokerCall>{{"close_position", {"pc-1", "aapl"}}}));

    broker_->on_close_position = [](std::string_view, std::string_view) -> Result<std::string> {
        return std::unexpected(Error::config("Close position by code is not supported"));
    };
    EXPECT_EQ(call("close_position", R"({"positionCode":"P","symbol":"S"})").body,
              "config error: Close position by code is not supported");
}

TEST_F(OrderCommandsTest, CloseSymbolPositionClosesTheFractionWithAnOppositeClosingOrder) {
    struct Case {
        double quantity;
        std::string_view fraction;
        std::string_view side;
        double closed;
    };
    const Case cases[] = {
        {101.0, "0.5", "SELL", 51.0}, {-300.0, "0.5", "BUY", 150.0}, {1.0, "0.5", "SELL", 1.0},
        {0.4, "0.5", "SELL", 0.4},    {200.0, "0.0", "SELL", 1.0},   {200.0, "1.5", "SELL", 200.0},
        {200.0, "1", "SELL", 200.0},  {200.0, "2.0", "SELL", 200.0}, {200.0, "-0.5", "SELL", 1.0},
        {-0.4, "0.25", "BUY", 0.4},
    };
    for (const Case& c : cases) {
        connect(session({held("AAPL", c.quantity)}, {instrument("I1", "AAPL")}));
        report_filled("AAPL");  // the close of the case before
        const shell::CallAnswer answer =
            call("close_symbol_position",
                 R"({"symbol":"aapl","fraction":)" + std::string(c.fraction) + "}");
        EXPECT_TRUE(answer.ok) << c.quantity << " " << c.fraction;
        EXPECT_EQ(answer.body, "\"placed\"");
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

TEST_F(OrderCommandsTest, CloseSymbolPositionAtALimitOrByPositionCode) {
    connect(session({held("OTHER", 5.0), held("X", -20.0, "PC1")}));
    struct Case {
        std::string_view args;
        std::string order_type;
        std::optional<double> price;
        std::string symbol;
    };
    const Case cases[] = {
        {R"({"symbol":"pc1","fraction":1,"price":12.5})", "LIMIT", 12.5, "PC1"},
        {R"({"symbol":"pc1","fraction":1,"price":null})", "MARKET", std::nullopt, "PC1"},
        {R"({"symbol":"Pc1","fraction":1})", "MARKET", std::nullopt, "PC1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(call("close_symbol_position", c.args).ok) << c.args;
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
// open the opposite position. It goes out only once the state shows the first took effect.
TEST_F(OrderCommandsTest, ASecondCloseWaitsUntilTheStateShowsTheFirst) {
    connect(session({held("AAPL", 100.0), held("TSLA", -5.0)}));
    const auto closes_sent = [&] { return broker_->count("place_order"); };
    const auto refused_again = [&](std::string_view when) {
        const std::size_t before = closes_sent();
        for (const auto& [args, text] :
             {std::pair{R"({"symbol":"AAPL","fraction":1})", "Already closing AAPL"},
              std::pair{R"({"symbol":"aapl","fraction":0.5,"price":15})",
                        "Already closing aapl"}}) {
            const shell::CallAnswer answer = call("close_symbol_position", args);
            EXPECT_FALSE(answer.ok) << when << " " << args;
            EXPECT_EQ(answer.body, text) << when << " " << args;
        }
        EXPECT_EQ(closes_sent(), before) << when;
    };
    const auto change = [&](auto&& edit) {
        gui_->state.with([&](std::optional<AppState>& state) { edit(*state); });
    };
    const auto closes = [&](std::string_view when) {
        const std::size_t before = closes_sent();
        EXPECT_TRUE(call("close_symbol_position", R"({"symbol":"AAPL","fraction":1})").ok) << when;
        EXPECT_EQ(closes_sent(), before + 1) << when;
    };

    closes("the first close");
    refused_again("answered, the position as it was");
    EXPECT_TRUE(call("close_symbol_position", R"({"symbol":"TSLA","fraction":1})").ok);
    change([](AppState& s) {
        s.orders.push_back(
            Order{.instrument = "aapl", .status = "WORKING", .order_chain_id = "X1"});
    });
    refused_again("the closing order working");

    change([](AppState& s) { s.orders.back().status = "REJECTED"; });
    closes("the closing order rejected");
    refused_again("after the second close");

    change([](AppState& s) { s.positions[0].quantity = 40.0; });
    closes("the quantity changed");

    change([](AppState& s) { s.current_account = test_support::account("A2"); });
    closes("another account current");

    // A close the broker refused placed nothing: the next one goes out at once.
    change([](AppState& s) { s.positions[0].quantity = 10.0; });
    broker_->on_place_order = [](const OrderRequest&) -> Result<std::string> {
        return std::unexpected(Error::http("order rejected: 400"));
    };
    EXPECT_EQ(call("close_symbol_position", R"({"symbol":"AAPL","fraction":1})").body,
              "HTTP error: order rejected: 400");
    broker_->on_place_order = nullptr;
    closes("after a refused close");
    refused_again("after the close that went out");
}

TEST_F(OrderCommandsTest, EachCommandsErrorTextsBeforeDuringAndAfterASession) {
    struct Case {
        std::string_view command;
        std::string args;
        std::string_view text;
    };
    const Case before[] = {
        {"place_order", order_args("AAPL", "BUY"), "Not connected"},
        {"cancel_order", R"({"orderChainId":"C1"})", "Not connected"},
        {"close_position", R"({"positionCode":"P1","symbol":"A"})", "Not connected"},
        {"close_symbol_position", R"({"symbol":"AAPL","fraction":1})", "Not connected"},
    };
    const Case during[] = {
        {"close_symbol_position", R"({"symbol":"zzz","fraction":1})", "No position found for zzz"},
        {"close_symbol_position", R"({"symbol":"noqty","fraction":1})",
         "Position for noqty has zero quantity"},
        {"close_symbol_position", R"({"symbol":"Zero","fraction":1})",
         "Position for Zero has zero quantity"},
    };
    const Case after[] = {
        {"place_order", order_args("AAPL", "BUY"), "Not connected"},
        {"cancel_order", R"({"orderChainId":"C1"})", "Not connected"},
        {"close_position", R"({"positionCode":"P1","symbol":"A"})", "Not connected"},
        {"close_symbol_position", R"({"symbol":"zzz","fraction":1})", "No position found for zzz"},
        {"close_symbol_position", R"({"symbol":"noqty","fraction":1})",
         "Position for noqty has zero quantity"},
        {"close_symbol_position", R"({"symbol":"aapl","fraction":1})", "Not connected"},
    };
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
    no_account.current_account.reset();
    connect(no_account);
    EXPECT_EQ(call("cancel_order", R"({"orderChainId":"C1"})").body, "No account ID available");
    gui_->state.set(std::nullopt);
    EXPECT_EQ(call("cancel_order", R"({"orderChainId":"C1"})").body, "No account ID available");
    EXPECT_TRUE(broker_->calls().empty());
}

TEST_F(OrderCommandsTest, TurnsAwayArgumentsOfTheWrongType) {
    connect(session({}));
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view text;
    };
    const Case cases[] = {
        {"place_order",
         R"({"symbol":"A","side":"BUY","orderType":"LIMIT","quantity":"1","tif":"DAY"})",
         "invalid args `quantity` for command `place_order`: invalid type: string \"1\", "
         "expected f64"},
        {"place_order", R"({"symbol":1,"side":"BUY","orderType":"LIMIT","quantity":1,"tif":"DAY"})",
         "invalid args `symbol` for command `place_order`: invalid type: integer `1`, expected a "
         "string"},
        {"close_symbol_position", R"({"symbol":"A"})",
         "invalid args `fraction` for command `close_symbol_position`: command "
         "close_symbol_position missing required key fraction"},
        {"cancel_order", R"({})",
         "invalid args `orderChainId` for command `cancel_order`: command cancel_order missing "
         "required key orderChainId"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(std::string(c.command), c.args).body, c.text) << c.args;
    }
    EXPECT_TRUE(broker_->calls().empty());
}

TEST(OrderCommandsDebugLines, PlaceOrderPrintsItsArgumentsLookupsAndReply) {
    if (!debug_enabled()) {
        GTEST_SKIP() << "needs VELMORA_DEBUG";
    }
    auto gui = std::make_shared<GuiState>(std::nullopt);
    auto broker = std::make_shared<test::FakeBroker>();
    test::CommandCalls calls(gui);
    const std::string args =
        R"({"symbol":"aapl","side":"SELL","orderType":"LIMIT","quantity":100,"price":2,)"
        R"("stopPrice":0.5,"tif":"DAY"})";
    {
        const test_support::StderrCapture stderr_lines;
        EXPECT_EQ(calls.call("place_order", args).body, "Not connected");
        EXPECT_EQ(stderr_lines.lines(),
                  (std::vector<std::string>{
                      "[order] place_order: symbol=aapl side=SELL type=LIMIT qty=100 "
                      "price=Some(2.0) stop=Some(0.5) tif=DAY",
                      "[order] instrument_id=None position_effect=None"}));
    }
    test::install_session(*gui, broker,
                          session({held("AAPL", 100.0)}, {instrument("I\"1", "AAPL")}));
    const test_support::StderrCapture stderr_lines;
    EXPECT_TRUE(calls.call("place_order", args).ok);
    EXPECT_TRUE(calls
                    .call("place_order",
                          R"({"symbol":"B","side":"BUY","orderType":"MARKET","quantity":0.125,)"
                          R"("tif":"GTC"})")
                    .ok);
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
