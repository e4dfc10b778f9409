// The positions and orders tables: the realised profit or loss of closing orders matched first
// in, first out against the openings of their instrument; the session's order list, which keeps
// orders the state no longer holds; the Close and Cancel buttons with what they send and say;
// and the split between the tables, never below 15% for either.
#include <gtest/gtest.h>

#include <chrono>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageTables = PageTest;

struct Fill {
    std::string key;  // the order chain id
    std::string instrument;
    std::string side;
    std::string effect;  // of the first leg
    double filled;
    double price;
    std::string time;
    std::string status = "FILLED";
};

Order order_of(const Fill& fill) {
    return Order{.order_type = "LIMIT",
                 .instrument = fill.instrument,
                 .status = fill.status,
                 .side = fill.side,
                 .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = fill.effect}},
                 .transaction_time = fill.time,
                 .order_chain_id = fill.key,
                 .quantity = fill.filled,
                 .average_price = fill.price,
                 .filled_quantity = fill.filled};
}

std::string at(int minute) {
    return "2024-01-15T14:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z";
}

// Per row, newest first: the order's symbol and its "P&L" cell with the cell's classes.
constexpr std::string_view kProfitCells = R"js(
    return Array.from(document.getElementById("orders-body").rows,
        (row) => row.cells[0].textContent + " " + row.cells[6].textContent + "." +
                 row.cells[6].className);)js";

TEST_F(PageTables, ClosingOrdersShowTheirProfitMatchedFirstInFirstOut) {
    struct Case {
        std::string_view name;
        std::vector<Fill> fills;
        std::vector<Order> others;
        std::string_view cells;
    };
    const Case cases[] = {
        {"a long sold in two closes, the second larger than what is left",
         {{"O1", "AAPL", "BUY", "OPENING", 100, 10.0, at(1)},
          {"C1", "AAPL", "SELL", "CLOSING", 60, 10.5, at(2)},
          {"C2", "AAPL", "SELL", "CLOSING", 60, 9.5, at(3)}},
         {},
         R"(["AAPL -20.00.num pnl negative","AAPL +30.00.num pnl positive","AAPL --.num"])"},
        {"a short covered, its filled quantity signed",
         {{"O1", "TSLA", "SELL", "OPENING", -50, 20.0, at(1)},
          {"C1", "TSLA", "BUY", "CLOSING", 50, 19.0, at(2)}},
         {},
         R"(["TSLA +50.00.num pnl positive","TSLA --.num"])"},
        {"a close without an opening of its instrument",
         {{"O1", "AAPL", "BUY", "OPENING", 10, 10.0, at(1)},
          {"C1", "MSFT", "SELL", "CLOSING", 10, 11.0, at(2)}},
         {},
         R"(["MSFT --.num","AAPL --.num"])"},
        {"a close earlier in time than its opening",
         {{"C1", "AAPL", "SELL", "CLOSING", 10, 12.0, at(1)},
          {"O1", "AAPL", "BUY", "OPENING", 10, 10.0, at(2)}},
         {},
         R"(["AAPL --.num","AAPL +20.00.num pnl positive"])"},
        {"partly filled cancelled openings, in both spellings, count for what filled",
         {{"O1", "AAPL", "BUY", "OPENING", 30, 10.0, at(1), "CANCELED"},
          {"O2", "AAPL", "BUY", "OPENING", 20, 11.0, at(2), "CANCELLED"},
          {"C1", "AAPL", "SELL", "CLOSING", 50, 12.0, at(3)}},
         {},
         R"(["AAPL +80.00.num pnl positive","AAPL --.num","AAPL --.num"])"},
        {"orders still working count for nothing",
         {{"O1", "AAPL", "BUY", "OPENING", 10, 10.0, at(1), "WORKING"},
          {"C1", "AAPL", "SELL", "CLOSING", 10, 11.0, at(2)},
          {"O2", "MSFT", "BUY", "OPENING", 10, 10.0, at(3)},
          {"C2", "MSFT", "SELL", "CLOSING", 10, 11.0, at(4), "PARTIALLY_FILLED"}},
         {},
         R"(["MSFT --.num","MSFT --.num","AAPL --.num","AAPL --.num"])"},
        {"a close at the opening price shows a plus",
         {{"O1", "AAPL", "BUY", "OPENING", 10, 10.0, at(1)},
          {"C1", "AAPL", "SELL", "CLOSING", 10, 10.0, at(2)}},
         {},
         R"(["AAPL +0.00.num pnl positive","AAPL --.num"])"},
        {"a close known only by its order id shows no result",
         {{"O1", "AAPL", "BUY", "OPENING", 10, 10.0, at(1)}},
         {Order{.order_id = "77",
                .instrument = "AAPL",
                .status = "FILLED",
                .side = "SELL",
                .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
                .transaction_time = at(2),
                .average_price = 12.0,
                .filled_quantity = 10}},
         R"(["AAPL --.num","AAPL --.num"])"},
    };
    native.answer("disconnect", "null");
    PageHarness& page = open_connected(sample_session());
    std::size_t disconnects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionState state = sample_session();
        state.orders = c.others;
        for (const Fill& fill : c.fills) {
            state.orders.push_back(order_of(fill));
        }
        // A disconnect and a new session start the session's order list afresh.
        page.js("document.getElementById('connect-btn').click(); return true;");
        ASSERT_TRUE(page.wait_for_call("disconnect", ++disconnects));
        ASSERT_TRUE(page.wait_for("!document.getElementById('connect-btn').disabled"));
        page.emit("connection-status", connection_status(false));
        page.emit("connection-status", connection_status(true, "A1"));
        page.emit("state-update", state_update(state));
        EXPECT_EQ(page.js(kProfitCells), c.cells);
    }
}

// The table's rows (symbol, "P&L" and status) and its columns' widths.
constexpr std::string_view kOrdersTable = R"js(
    const body = document.getElementById("orders-body");
    return [Array.from(body.rows, (row) => [0, 6, 7].map((i) => row.cells[i].textContent).join(" ")),
            Array.from(body.closest("table").querySelectorAll("col"), (col) => col.style.width)];)js";

// An order that changes in its place (a fill) redraws its row and its instrument's profits, and
// the columns fit what is left, exactly as the whole table drawn again from the same list.
TEST_F(PageTables, AnOrderChangedInPlaceDrawsAsTheWholeTableWould) {
    native.answer("disconnect", "null");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.orders = {order_of({"O1", "AAPL", "BUY", "OPENING", 10, 10.0, at(1), "PARTIALLY_FILLED"}),
                    order_of({"C1", "AAPL", "SELL", "CLOSING", 10, 11.0, at(2)}),
                    order_of({"O2", "MSFT", "BUY", "OPENING", 10, 20.0, at(3)}),
                    order_of({"C2", "MSFT", "SELL", "CLOSING", 10, 21.5, at(4)})};
    page.emit("state-update", state_update(state));
    const std::string before = page.js(kOrdersTable);
    EXPECT_NE(before.find(R"(["MSFT +15.00 FILLED","MSFT -- FILLED","AAPL -- FILLED",)"
                          R"("AAPL -- PARTIALLY_FILLED"])"),
              std::string::npos)
        << before;

    state.orders[0].status = "FILLED";
    page.emit("state-update", state_update(state));
    const std::string changed = page.js(kOrdersTable);
    EXPECT_NE(changed.find(R"(["MSFT +15.00 FILLED","MSFT -- FILLED","AAPL +10.00 FILLED",)"
                           R"("AAPL -- FILLED"])"),
              std::string::npos)
        << changed;
    EXPECT_NE(changed, before) << "the status column narrows";

    // A session's end empties the table; the next one draws the same list whole.
    page.emit("connection-status", connection_status(false));
    page.emit("connection-status", connection_status(true, "A1"));
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kOrdersTable), changed);
}

// Per row, newest first: the symbol, status, row class and whether a Cancel button is there.
constexpr std::string_view kOrderRows = R"js(
    return Array.from(document.getElementById("orders-body").rows,
        (row) => [row.cells[0].textContent, row.cells[7].textContent, row.className,
                  row.querySelector(".btn-cancel") !== null].join("|"));)js";

TEST_F(PageTables, TheSessionKeepsEveryOrderItSawUnderItsKey) {
    const Order working{.order_id = "1",
                        .instrument = "AAPL",
                        .status = "WORKING",
                        .side = "BUY",
                        .transaction_time = at(1),
                        .order_chain_id = "C1"};
    const Order vanishing{.order_id = "2",
                          .instrument = "MSFT",
                          .status = "WORKING",
                          .side = "SELL",
                          .transaction_time = at(2),
                          .order_chain_id = "C2"};
    Order by_id_only{
        .order_id = "9", .instrument = "TSLA", .status = "WORKING", .issue_time = at(3)};
    const Order no_key{.instrument = "NOKEY", .status = "WORKING", .transaction_time = at(9)};
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.orders = {working, vanishing, by_id_only, no_key};
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kOrderRows),
              R"(["TSLA|WORKING||false","MSFT|WORKING||true","AAPL|WORKING||true"])");

    // MSFT leaves the state and stays listed; AAPL's new data replaces the old in its place;
    // TSLA, now with a chain id, is a second entry; two orders with the same time keep the
    // order in which they were first seen.
    Order filled = working;
    filled.status = "FILLED";
    Order chained = by_id_only;
    chained.order_chain_id = "C9";
    const Order same_time_a{.instrument = "SAME-A",
                            .status = "CANCELED",
                            .transaction_time = at(5),
                            .order_chain_id = "C5"};
    const Order same_time_b{.instrument = "SAME-B",
                            .status = "REJECTED",
                            .transaction_time = at(5),
                            .order_chain_id = "C6"};
    state.orders = {same_time_a, filled, chained, same_time_b};
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kOrderRows),
              R"(["SAME-A|CANCELED|final|false","SAME-B|REJECTED|final|false",)"
              R"("TSLA|WORKING||false","TSLA|WORKING||true",)"
              R"("MSFT|WORKING||true","AAPL|FILLED|final|false"])");
    EXPECT_EQ(page.text("ord-count"), "6");
    const std::string rows = page.js(kOrderRows);

    // A session's end empties the table but leaves the list to the disconnect action: the next
    // session shows the same six entries before any order of its own.
    page.emit("connection-status", connection_status(false));
    EXPECT_EQ(page.js("return document.getElementById('orders-body').rows.length;"), "0");
    page.emit("connection-status", connection_status(true, "A1"));
    EXPECT_EQ(kept_orders(page), "6");
    EXPECT_EQ(page.js(kOrderRows), rows);
}

constexpr std::string_view kPositionRows = R"js(
    return [document.getElementById("pos-count").textContent,
            Array.from(document.getElementById("positions-body").rows,
                (row) => row.cells[0].textContent + "|" + row.cells[1].textContent + "|" +
                         (row.querySelector(".btn-close") !== null))];)js";

std::string click_close(std::size_t row) {
    return "document.getElementById('positions-body').rows[" + std::to_string(row) +
           "].querySelector('.btn-close').click(); return true;";
}

TEST_F(PageTables, CloseSendsTheWholePositionPricedThroughTheQuote) {
    native.hold("close_symbol_position");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.positions = {
        Position{.quantity = 100.0, .symbol = "AAPL"},
        Position{.quantity = -5.0, .symbol = "TSLA"},
        Position{.quantity = 3.0, .symbol = "NOQ"},
        Position{.position_key = PositionKey{.position_code = "CODE1"}, .quantity = 2.0},
        Position{.quantity = 1.0},
        Position{.quantity = 0.0, .symbol = "FLAT"},
    };
    state.prices["TSLA"] = PriceQuote{.symbol = "TSLA", .bid = 200.0, .ask = 201.0};
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kPositionRows),
              R"(["6",["AAPL|100.0|true","TSLA|-5.0|true","NOQ|3.0|true","CODE1|2.0|true",)"
              R"("?|1.0|true","FLAT|0.0|false"]])");

    struct Case {
        std::size_t row;
        std::string_view args;
        std::string_view reject;  // "" to answer the command
        std::string_view status;
    };
    const Case cases[] = {
        // A long is closed by selling: the ask less the offset. A short by buying: the bid plus.
        {0, R"({"accountId":"A1","fraction":1,"price":15.15,"symbol":"AAPL"})", "", "Closed AAPL"},
        {1, R"({"accountId":"A1","fraction":1,"price":200.05,"symbol":"TSLA"})", "", "Closed TSLA"},
        {2, R"({"accountId":"A1","fraction":1,"price":null,"symbol":"NOQ"})", "", "Closed NOQ"},
        {3,
         R"({"accountId":"A1","fraction":1,"positionCode":"CODE1","price":null,"symbol":"CODE1"})",
         "", "Closed CODE1"},
        {4, R"({"accountId":"A1","fraction":1,"price":null,"symbol":"?"})",
         "No position found for ?", "Close error: No position found for ?"},
    };
    std::size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        page.js(click_close(c.row));
        ASSERT_TRUE(page.wait_for_call("close_symbol_position", ++calls));
        EXPECT_EQ(native.args_of("close_symbol_position").back(), c.args);
        if (c.reject.empty()) {
            ASSERT_TRUE(native.resolve_held("close_symbol_position", R"("accepted")"));
        } else {
            ASSERT_TRUE(native.reject_held("close_symbol_position", std::string(c.reject)));
        }
        EXPECT_TRUE(page.wait_for("document.getElementById('ob-status').textContent === " +
                                  json_string(c.status)))
            << page.text("ob-status");
    }
}

// Clicks Cancel on the MSFT order's row.
constexpr std::string_view kClickMsftCancel = R"js(
    const row = Array.from(document.getElementById("orders-body").rows)
        .find((candidate) => candidate.cells[0].textContent === "MSFT");
    row.querySelector(".btn-cancel").click();
    return true;)js";

TEST_F(PageTables, CancelSendsTheChainIdAndReportsOnlyAFailure) {
    native.hold("cancel_order");
    PageHarness& page = open_connected(sample_session());

    page.js("document.getElementById('ob-status').textContent = 'before'; return true;");
    page.js(kClickMsftCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order"));
    EXPECT_EQ(native.args_of("cancel_order"),
              std::vector<std::string>{R"({"accountId":"A1","orderChainId":"C2"})"});
    ASSERT_TRUE(native.resolve_held("cancel_order", R"("cancelled")"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.text("ob-status"), "before");
    EXPECT_EQ(page.js("return document.getElementById('orders-body').rows.length;"), "2");

    page.advance(500ms);  // a press of its own, not the one before repeated
    page.js(kClickMsftCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order", 2));
    ASSERT_TRUE(native.reject_held("cancel_order", "No account ID available"));
    EXPECT_TRUE(
        page.wait_for("document.getElementById('ob-status').textContent === "
                      "'Cancel error: No account ID available'"));
}

// A double click, a click on the row rebuilt meanwhile and a close hotkey, all while the first
// close of the position is held: one close goes out, since each would close the whole position
// and the second would open the opposite one. Another position closes meanwhile; once the
// close has answered, the next click sends again.
TEST_F(PageTables, OneCloseAtATimePerPosition) {
    native.hold("close_symbol_position");
    native.answer("get_hotkeys",
                  R"([{"key":"W","action":"close_position","quantity":null,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.positions = {Position{.quantity = 100.0, .symbol = "AAPL"},
                       Position{.quantity = -5.0, .symbol = "TSLA"}};
    page.emit("state-update", state_update(state));
    constexpr std::string_view kCloseButtons = R"js(
        return Array.from(document.querySelectorAll("#positions-body .btn-close"),
                          (button) => button.disabled);)js";

    // Both clicks of a double click, as the web view delivers them: one after the other.
    page.js(R"js(
        const button = document.getElementById("positions-body").rows[0].querySelector(".btn-close");
        button.click();
        button.click();
        return true;)js");
    ASSERT_TRUE(page.wait_for_call("close_symbol_position"));
    EXPECT_EQ(page.js(kCloseButtons), "[true,false]");
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kCloseButtons), "[true,false]");
    page.js(click_close(0));
    page.js(
        "document.getElementById('ob-symbol').value = 'aapl'; document.activeElement.blur();"
        " return true;");
    page.press_key(GDK_KEY_w);
    EXPECT_EQ(page.text("ob-status"), "Already closing AAPL");
    page.js(click_close(1));
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 2));
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.args_of("close_symbol_position"),
              (std::vector<std::string>{
                  R"({"accountId":"A1","fraction":1,"price":15.15,"symbol":"AAPL"})",
                  R"({"accountId":"A1","fraction":1,"price":null,"symbol":"TSLA"})"}));

    ASSERT_TRUE(native.resolve_held("close_symbol_position", R"("accepted")"));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('ob-status').textContent === "
                      "'Closed AAPL'"));
    // Answered is not done: the button stays off until the position shows the close.
    EXPECT_EQ(page.js(kCloseButtons), "[true,true]");
    state.positions[0].quantity = 40.0;
    page.emit("state-update", state_update(state));
    EXPECT_TRUE(page.wait_for("!document.querySelector('#positions-body .btn-close').disabled"));
    page.js(click_close(0));
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 3));
    EXPECT_EQ(native.held("close_symbol_position"), 2u);
}

// The broker answers at once, as a loopback platform does, so each click and key press below
// finds the earlier close answered. A close stays under way until the state shows it and every
// closing order of the symbol is final: a part fill changes the quantity but frees nothing.
TEST_F(PageTables, ACloseHoldsUntilTheStateShowsItTookEffect) {
    native.answer("close_symbol_position", R"("accepted")");
    native.answer("get_hotkeys",
                  R"([{"key":"W","action":"close_position","quantity":null,"price_offset":null},)"
                  R"({"key":"H","action":"close_half","quantity":null,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.positions = {Position{.quantity = 100.0, .symbol = "AAPL"},
                       Position{.quantity = -5.0, .symbol = "TSLA"}};
    page.emit("state-update", state_update(state));
    page.js(
        "document.getElementById('ob-symbol').value = 'aapl'; document.activeElement.blur();"
        " return true;");
    const auto status_is = [&](std::string_view text) {
        return page.wait_for("document.getElementById('ob-status').textContent === " +
                             json_string(text));
    };
    // The Close button stays off (a click on it does nothing); the keys say why they do nothing.
    const auto try_all_closes = [&] {
        EXPECT_EQ(page.js("return document.querySelector('#positions-body .btn-close').disabled;"),
                  "true");
        page.js(click_close(0));
        page.js("document.getElementById('ob-status').textContent = ''; return true;");
        page.press_key(GDK_KEY_w);
        EXPECT_EQ(page.text("ob-status"), "Already closing AAPL");
        page.js("document.getElementById('ob-status').textContent = ''; return true;");
        page.press_key(GDK_KEY_h);
        EXPECT_EQ(page.text("ob-status"), "Already closing AAPL");
    };

    page.js(click_close(0));
    ASSERT_TRUE(status_is("Closed AAPL"));
    {
        SCOPED_TRACE("answered, the position as it was");
        try_all_closes();
    }
    {
        SCOPED_TRACE("a quote tick and the closing order working");
        state.prices["AAPL"].bid = 15.0;
        state.orders.push_back(Order{.instrument = "AAPL",
                                     .status = "WORKING",
                                     .side = "SELL",
                                     .order_chain_id = "X1",
                                     .quantity = -100.0});
        page.emit("state-update", state_update(state));
        try_all_closes();
    }
    // The other position is a close of its own.
    page.js(click_close(1));
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 2));
    EXPECT_EQ(native.count("close_symbol_position"), 2u);

    // The closing order was rejected: nothing changed, and the position may be closed again.
    state.orders.back().status = "REJECTED";
    page.emit("state-update", state_update(state));
    page.press_key(GDK_KEY_w);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 3));
    EXPECT_TRUE(status_is("Closed AAPL"));
    try_all_closes();

    // Filled in part: the quantity changed, but 60 of the close still work and may fill.
    state.positions[0].quantity = 60.0;
    state.orders.push_back(Order{.instrument = "AAPL",
                                 .status = "PARTIALLY_FILLED",
                                 .side = "SELL",
                                 .order_chain_id = "X2",
                                 .quantity = -100.0,
                                 .filled_quantity = -40.0});
    page.emit("state-update", state_update(state));
    try_all_closes();
    // The rest cancelled: nothing of the close works any more, so the half close goes out.
    state.orders.back().status = "CANCELED";
    page.emit("state-update", state_update(state));
    page.press_key(GDK_KEY_h);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 4));
    EXPECT_TRUE(status_is("Closed half AAPL"));
    try_all_closes();
    EXPECT_EQ(native.args_of("close_symbol_position"),
              (std::vector<std::string>{
                  R"({"accountId":"A1","fraction":1,"price":15.15,"symbol":"AAPL"})",
                  R"({"accountId":"A1","fraction":1,"price":null,"symbol":"TSLA"})",
                  R"({"accountId":"A1","fraction":1,"price":15.2,"symbol":"AAPL"})",
                  R"({"accountId":"A1","fraction":0.5,"price":15.2,"symbol":"AAPL"})"}));
}

constexpr std::string_view kFirstCloseLook = R"js(
    const button = document.querySelector("#positions-body .btn-close");
    const style = getComputedStyle(button);
    return [button.disabled, button.title, style.opacity, style.cursor];)js";

std::string order_status_is(std::string_view text) {
    return "document.getElementById('ob-status').textContent === " + json_string(text);
}

// Long 100: the close goes out and fills 40, and 60 still work. Until that order is final the
// Close stays off (faded, saying which order works) and neither the pointer nor a close key sends
// anything: a second close would sell 100 more against the 60 held.
TEST_F(PageTables, ACloseFilledInPartHoldsUntilItsOrderIsFinal) {
    native.answer("close_symbol_position", R"("accepted")");
    native.answer("get_hotkeys",
                  R"([{"key":"W","action":"close_position","quantity":null,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    press_close_of_first_position(page);
    ASSERT_TRUE(page.wait_for(order_status_is("Closed AAPL")));

    SessionState state = sample_session();
    state.orders.push_back(
        Order{.instrument = "AAPL",
              .status = "WORKING",
              .side = "SELL",
              .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
              .transaction_time = at(20),
              .order_chain_id = "X1",
              .quantity = -100.0});
    page.emit("state-update", state_update(state));
    state.orders.back().status = "PARTIALLY_FILLED";
    state.orders.back().filled_quantity = -40.0;
    state.positions[0].quantity = 60.0;
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(
        page.wait_for("document.querySelector('#positions-body').rows[0]"
                      ".cells[1].textContent === '60.0'"));
    EXPECT_EQ(page.js(kFirstCloseLook),
              R"x([true,"Already closing AAPL: SELL 100 AAPL PARTIALLY_FILLED (X1)","0.4",)x"
              R"("not-allowed"])");
    // A disabled button takes no pointer: what a click on it does is what a script's does.
    page.js(click_close(0));
    page.press_key(GDK_KEY_w);
    EXPECT_EQ(page.text("ob-status"), "Already closing AAPL");
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("close_symbol_position"), 1u);
    // A state that lists only some orders leaves the working one out: it still works.
    SessionState without_it = state;
    without_it.orders.pop_back();
    page.emit("state-update", state_update(without_it));
    page.press_key(GDK_KEY_w);
    EXPECT_EQ(page.text("ob-status"), "Already closing AAPL");
    EXPECT_EQ(page.js("return document.querySelector('#positions-body .btn-close').disabled;"),
              "true");

    // The rest cancelled: nothing of the close works any more.
    state.orders.back().status = "CANCELED";
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for("!document.querySelector('#positions-body .btn-close').disabled"));
    EXPECT_EQ(page.js(kFirstCloseLook), R"([false,"","1","pointer"])");
    press_close_of_first_position(page);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 2));
}

// A close whose answer never came in time may be working at the platform: the position stays
// closing until the state shows the close, or until a refresh shows neither its order nor a
// change of the position. Only a refusal the platform answered frees it at once.
TEST_F(PageTables, ACloseWithoutAnAnswerStaysClosingUntilARefreshShowsNothingCame) {
    struct Case {
        std::string_view error;
        bool kept;
    };
    const Case cases[] = {
        {"HTTP error: http://127.0.0.1:9/api/orders/single: operation timed out", true},
        {"WebSocket error: Connection reset without closing handshake", true},
        {"HTTP error: HTTP 400 from http://127.0.0.1:9/api/orders/single: {\"code\":\"bad\"}",
         false},
    };
    native.hold("close_symbol_position");
    native.answer("refresh", "null");
    PageHarness& page = open_connected(sample_session());
    std::size_t closes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        page.js(click_close(0));
        ASSERT_TRUE(page.wait_for_call("close_symbol_position", ++closes));
        ASSERT_TRUE(native.reject_held("close_symbol_position", std::string(c.error)));
        ASSERT_TRUE(page.wait_for(order_status_is("Close error: " + std::string(c.error))));
        page.js(click_close(0));
        page.shell().pump_for(50ms);
        if (c.kept) {
            EXPECT_EQ(native.count("close_symbol_position"), closes);
            EXPECT_EQ(page.js("const b = document.querySelector('#positions-body .btn-close');"
                              " return [b.disabled, b.title];"),
                      R"([true,"Already closing AAPL"])");
            // The trader refreshes: the lists show no closing order and the position as it was.
            page.js("document.activeElement.blur(); return true;");
            page.press_key(GDK_KEY_r);
            ASSERT_TRUE(
                page.wait_for("!document.querySelector('#positions-body .btn-close')"
                              ".disabled"));
            page.js(click_close(0));
        }
        ASSERT_TRUE(page.wait_for_call("close_symbol_position", ++closes));
        ASSERT_TRUE(native.resolve_held("close_symbol_position", R"("accepted")"));
        // The close that went out shows as filled, so the next case starts free.
        SessionState state = sample_session();
        state.orders.push_back(Order{.instrument = "AAPL",
                                     .status = "FILLED",
                                     .side = "SELL",
                                     .order_chain_id = "F" + std::to_string(closes),
                                     .quantity = -100.0});
        page.emit("state-update", state_update(state));
        ASSERT_TRUE(
            page.wait_for("!document.querySelector('#positions-body .btn-close')"
                          ".disabled"));
    }
}

// With a fill 50 ms after the first click, the first row goes and the next moves up under the
// pointer before the second click of a double click: that click hit a row that had not stood
// there long, and closes nothing. Once the table has stood still, a click acts again.
TEST_F(PageTables, AClickOnARowThatMovedUnderThePointerClosesNothing) {
    native.answer("close_symbol_position", R"("accepted")");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.positions = {Position{.quantity = 100.0, .symbol = "AAPL"},
                       Position{.quantity = -200.0, .symbol = "CRUX"}};
    page.emit("state-update", state_update(state));
    page.advance(1000ms);
    const auto [x, y] = centre_of_selector(page, "#positions-body .btn-close");
    page.click_at(x, y);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position"));

    page.advance(50ms);
    state.positions.erase(state.positions.begin());
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('positions-body').rows.length === 1 &&"
                      " document.getElementById('positions-body').rows[0].cells[0]"
                      ".textContent === 'CRUX'"));
    page.advance(200ms);
    page.click_at(x, y);
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.args_of("close_symbol_position"),
              std::vector<std::string>{
                  R"({"accountId":"A1","fraction":1,"price":15.15,"symbol":"AAPL"})"});

    page.advance(300ms);
    page.click_at(x, y);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 2));
    EXPECT_EQ(native.args_of("close_symbol_position").back(),
              R"({"accountId":"A1","fraction":1,"price":null,"symbol":"CRUX"})");
}

// The switch is answered at once and the new account's lists come late: meanwhile the page still
// shows the old account's position, and neither its Close nor an order may go out, to either
// account. Once the new account's lists are shown, orders go to it.
TEST_F(PageTables, DuringASwitchNothingIsSentUntilTheNewAccountsListsAreShown) {
    native.answer("switch_account", "null");
    native.answer("close_symbol_position", R"("accepted")");
    native.answer("place_order", R"("accepted")");
    native.answer("get_hotkeys",
                  R"([{"key":"W","action":"close_position","quantity":null,"price_offset":null},)"
                  R"({"key":"Q","action":"market_buy","quantity":5,"price_offset":null}])");
    PageHarness& page = open_connected(sample_session());
    page.js(R"js(
        document.getElementById("ob-symbol").value = "AAPL";
        document.getElementById("ob-qty").value = "5";
        document.getElementById("ob-price").value = "150.59";
        return true;)js");
    pick_account(page, "A2");
    ASSERT_TRUE(page.wait_for_call("switch_account"));
    page.emit("connection-status", connection_status(true, "A2"));
    page.emit("state-update", state_update(sample_session()));
    constexpr std::string_view kOrderEntry = R"js(
        const close = document.querySelector("#positions-body .btn-close");
        const send = document.getElementById("ob-send");
        return [close.disabled, close.title, send.disabled, send.title];)js";
    ASSERT_TRUE(page.wait_for("document.getElementById('ob-send').disabled"));
    EXPECT_EQ(page.js(kOrderEntry), R"([true,"Account changed: nothing was sent",true,)"
                                    R"("Account changed: nothing was sent"])");

    // Disabled buttons take no pointer: what a click on them does is what a script's does.
    page.js(click_close(0));
    page.js(
        "document.getElementById('ob-send').click(); document.activeElement.blur();"
        " return true;");
    for (const guint key : {GDK_KEY_w, GDK_KEY_q}) {
        page.js("document.getElementById('ob-status').textContent = ''; return true;");
        page.press_key(key);
        EXPECT_EQ(page.text("ob-status"), "Account changed: nothing was sent");
    }
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("close_symbol_position") + native.count("place_order"), 0u);

    SessionState new_account = sample_session();
    new_account.current_account = new_account.accounts[1];
    new_account.positions = {Position{.quantity = -5.0, .symbol = "TSLA"}};
    new_account.orders = {};
    page.emit("state-update", state_update(new_account));
    ASSERT_TRUE(page.wait_for("!document.getElementById('ob-send').disabled"));
    EXPECT_EQ(page.js(kOrderEntry), R"([false,"",false,""])");
    page.js(click_close(0));
    ASSERT_TRUE(page.wait_for_call("close_symbol_position"));
    EXPECT_EQ(native.args_of("close_symbol_position").back(),
              R"({"accountId":"A2","fraction":1,"price":null,"symbol":"TSLA"})");
    page.press_key(GDK_KEY_q);
    ASSERT_TRUE(page.wait_for_call("place_order"));
    EXPECT_EQ(native.args_of("place_order").back(),
              R"({"accountId":"A2","orderType":"MARKET","price":null,"quantity":5,"side":"BUY",)"
              R"("symbol":"AAPL","tif":"DAY"})");
}

// A second Cancel pressed at once is the same press; one pressed later, after the first was
// answered, fails against an order already cancelled and says so rather than show an error.
TEST_F(PageTables, ARepeatedCancelSendsOnceAndNeverShowsAnErrorBesideACancelledOrder) {
    native.hold("cancel_order");
    PageHarness& page = open_connected(sample_session());
    page.js(kClickMsftCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order"));
    ASSERT_TRUE(native.resolve_held("cancel_order", R"("cancelled")"));
    ASSERT_TRUE(page.wait_for("!document.querySelector('#orders-body .btn-cancel').disabled"));
    page.js(kClickMsftCancel);
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("cancel_order"), 1u);

    page.advance(600ms);
    page.js(kClickMsftCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order", 2));
    SessionState cancelled = sample_session();
    cancelled.orders[1].status = "CANCELED";
    page.emit("state-update", state_update(cancelled));
    ASSERT_TRUE(native.reject_held(
        "cancel_order", "HTTP error: HTTP 400 from http://127.0.0.1:9/api/orders/cancel: gone"));
    EXPECT_TRUE(page.wait_for(order_status_is("Already cancelled"))) << page.text("ob-status");
}

TEST_F(PageTables, OneCancelAtATimePerOrder) {
    native.hold("cancel_order");
    PageHarness& page = open_connected(sample_session());
    const std::string double_click_msft = R"js(
        const button = Array.from(document.getElementById("orders-body").rows)
            .find((candidate) => candidate.cells[0].textContent === "MSFT")
            .querySelector(".btn-cancel");
        button.click();
        button.click();
        return true;)js";
    constexpr std::string_view kMsftDisabled = R"js(
        return Array.from(document.getElementById("orders-body").rows)
            .find((row) => row.cells[0].textContent === "MSFT")
            .querySelector(".btn-cancel").disabled;)js";

    page.js(double_click_msft);
    ASSERT_TRUE(page.wait_for_call("cancel_order"));
    EXPECT_EQ(page.js(kMsftDisabled), "true");
    page.emit("state-update", state_update(sample_session()));
    EXPECT_EQ(page.js(kMsftDisabled), "true");
    page.js(kClickMsftCancel);
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("cancel_order"), 1u);

    ASSERT_TRUE(native.reject_held("cancel_order", "HTTP error: 503"));
    ASSERT_TRUE(
        page.wait_for("document.getElementById('ob-status').textContent === "
                      "'Cancel error: HTTP error: 503'"));
    EXPECT_EQ(page.js(kMsftDisabled), "false");
    page.advance(500ms);
    page.js(kClickMsftCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order", 2));
}

constexpr std::string_view kDrag = R"js(
    const handle = document.getElementById("resize-handle");
    const mouse = (target, type, y) => target.dispatchEvent(
        new MouseEvent(type, { clientY: y, bubbles: true, cancelable: true }));
    const start = handle.getBoundingClientRect().top + 2;
    const pressed = !mouse(handle, "mousedown", start);
    const during = [handle.className, document.body.style.cursor, document.body.style.userSelect];
    mouse(document, "mousemove", start + moveBy);
    mouse(document, "mouseup", start + moveBy);
    const main = document.getElementById("main-area").clientHeight - handle.offsetHeight;
    const rounded = (value) => Math.round(value * 100) / 100;
    const factor = (id) => rounded(Number(document.getElementById(id).style.flexGrow));
    const share = (id) =>
        rounded(document.getElementById(id).getBoundingClientRect().height / main);
    return [pressed, during, handle.className, document.body.style.cursor,
            factor("positions-section"), factor("orders-section"),
            share("positions-section"), share("orders-section")];)js";

std::string drag_by(std::string_view move) {
    return "const moveBy = " + std::string(move) + ";" + std::string(kDrag);
}

TEST_F(PageTables, TheSplitFollowsTheHandleAndKeepsEachTableAtFifteenPercent) {
    PageHarness& page = open_connected(sample_session());
    constexpr std::string_view kDuring = R"([true,["dragging","ns-resize","none"],"","",)";
    EXPECT_EQ(page.js(drag_by("0")), std::string(kDuring) + "0.5,0.5,0.5,0.5]");
    // Dragged to the very top, and then to the very bottom.
    EXPECT_EQ(page.js(drag_by("-100000")), std::string(kDuring) + "0.15,0.85,0.15,0.85]");
    EXPECT_EQ(page.js(drag_by("100000")), std::string(kDuring) + "0.85,0.15,0.85,0.15]");
    // A quarter of the height moves a quarter of the split.
    EXPECT_EQ(page.js(drag_by("-0.25 * (document.getElementById('main-area').clientHeight - 5)")),
              std::string(kDuring) + "0.6,0.4,0.6,0.4]");

    // Moving the mouse without the handle pressed changes nothing; a reload starts even.
    page.js("document.dispatchEvent(new MouseEvent('mousemove', { clientY: 0 })); return true;");
    EXPECT_EQ(page.js("return Math.round(Number(document.getElementById('positions-section')"
                      ".style.flexGrow) * 100) / 100;"),
              "0.6");
    ASSERT_TRUE(page.reload());
    EXPECT_EQ(page.js(R"js(
        return [document.getElementById("positions-section").style.flexGrow,
                document.getElementById("positions-section").getBoundingClientRect().height ===
                    document.getElementById("orders-section").getBoundingClientRect().height];)js"),
              R"(["",true])");
}

}  // namespace
}  // namespace velmora::gui::testing
