// What the trader sends stays in view and acts where it was pressed: an order on its way when
// another account is picked stays listed with its account until it is final; each row's Close
// closes its own position (a hedged account holds a symbol long and short); an order that rested
// before a close does not hold it; a close still working holds across a switch away and back;
// a SEND the form refused does not swallow the corrected one.
#include <gtest/gtest.h>

#include <chrono>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageOrdersAndCloses = PageTest;

std::string status_is(std::string_view text) {
    return "document.getElementById('ob-status').textContent === " + json_string(text);
}

// Per order row, newest first: symbol, status and the Cancel as drawn.
constexpr std::string_view kOrderRows = R"js(
    return Array.from(document.getElementById("orders-body").rows, (row) => {
        const button = row.querySelector(".btn-cancel");
        return [row.cells[0].textContent, row.cells[7].textContent,
                button === null ? "none" : button.disabled ? "off" : "live"].join("|");
    });)js";

// Per position row: symbol, quantity and the Close as drawn, with its tooltip when off.
constexpr std::string_view kPositionRows = R"js(
    return Array.from(document.getElementById("positions-body").rows, (row) => {
        const button = row.querySelector(".btn-close");
        const drawn = button === null ? "none" : button.disabled ? "off:" + button.title : "live";
        return [row.cells[0].textContent, row.cells[1].textContent, drawn].join("|");
    });)js";

// Returns once every command the page sent so far has reached the native side: a call sent after
// them arrives after them.
void wait_for_calls_so_far(PageHarness& page, const ScriptedNative& native) {
    const std::size_t marks = native.count("get_version");
    page.js("window.velmora.invoke('get_version'); return true;");
    ASSERT_TRUE(page.wait_for_call("get_version", marks + 1));
}

// The real pointer on the Close of position row `row`, once the rows have stood still.
void click_row_close(PageHarness& page, std::size_t row) {
    page.advance(1000ms);
    page.js("document.getElementById('positions-body').rows[" + std::to_string(row) +
            "].querySelector('.btn-close').id = 'close-under-test'; return true;");
    const auto [x, y] = centre_of_selector(page, "#close-under-test");
    page.js("document.getElementById('close-under-test').removeAttribute('id'); return true;");
    page.click_at(x, y);
}

void fill_order_bar(PageHarness& page, std::string_view price) {
    page.js(R"js(
        document.getElementById("ob-symbol").value = "ACME";
        document.getElementById("ob-qty").value = "5";
        document.getElementById("ob-price").value = )js" +
            json_string(price) + R"js(;
        return true;)js");
}

constexpr std::string_view kClickSend =
    "document.getElementById('ob-send').click(); document.activeElement.blur(); return true;";

Order acme_buy(std::string status) {
    return Order{.order_id = "7001",
                 .order_type = "LIMIT",
                 .instrument = "ACME",
                 .status = std::move(status),
                 .side = "BUY",
                 .transaction_time = "2024-01-15T14:30:00Z",
                 .order_chain_id = "7001",
                 .quantity = 5.0,
                 .limit_price = 1.5};
}

// A SELL of 100 AAPL marked closing, as a close or a take-profit sends it, at 14:`minute`.
Order closing_sell(std::string key, std::string type, std::string status, int minute) {
    return Order{.order_type = std::move(type),
                 .instrument = "AAPL",
                 .status = std::move(status),
                 .side = "SELL",
                 .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
                 .transaction_time = "2024-01-15T14:" + std::to_string(minute) + ":00Z",
                 .order_chain_id = std::move(key),
                 .quantity = -100.0};
}

SessionState on_account(std::size_t index, std::vector<Order> orders) {
    SessionState state = sample_session();
    state.current_account = state.accounts[index];
    state.orders = std::move(orders);
    return state;
}

// The switch and the order are both answered late: the order shows working on A1 while the pick
// of A2 waits, then A2's lists come. The order stays listed, its Cancel naming A1, until a state
// shows it filled; the next switch lets the filled order go.
TEST_F(PageOrdersAndCloses, AnOrderOnItsWayWhenAnotherAccountIsPickedStaysListedUntilFinal) {
    native.hold("place_order");
    native.hold("switch_account");
    native.answer("cancel_order", R"("cancelled")");
    PageHarness& page = open_connected(sample_session());
    fill_order_bar(page, "1.50");
    page.js(kClickSend);
    ASSERT_TRUE(page.wait_for_call("place_order"));
    pick_account(page, "A2");
    ASSERT_TRUE(page.wait_for_call("switch_account"));
    page.emit("state-update", state_update(on_account(0, {acme_buy("WORKING")})));

    page.emit("connection-status", connection_status(true, "A2"));
    ASSERT_TRUE(native.resolve_held("switch_account", "null"));
    page.emit("state-update", state_update(on_account(1, {})));
    ASSERT_TRUE(native.resolve_held("place_order", R"("accepted")"));
    ASSERT_TRUE(page.wait_for(status_is("Order sent")));
    ASSERT_TRUE(page.wait_for("document.getElementById('ord-count').textContent === '1'"))
        << page.js(kOrderRows);
    EXPECT_EQ(page.js(kOrderRows), R"(["ACME|WORKING|live"])");
    page.js("document.querySelector('#orders-body .btn-cancel').click(); return true;");
    ASSERT_TRUE(page.wait_for_call("cancel_order"));
    EXPECT_EQ(native.args_of("cancel_order").back(), R"({"accountId":"A1","orderChainId":"7001"})");

    // Back on A1, the order fills; it stays listed until the next switch.
    native.answer("switch_account", "null");
    page.advance(1000ms);
    pick_account(page, "A1");
    ASSERT_TRUE(page.wait_for_call("switch_account", 2));
    page.emit("connection-status", connection_status(true, "A1"));
    page.emit("state-update", state_update(on_account(0, {acme_buy("FILLED")})));
    ASSERT_TRUE(page.wait_for(R"(document.getElementById("orders-body").rows[0].cells[7]
                                 .textContent === "FILLED")"));
    page.advance(1000ms);
    pick_account(page, "A2");
    ASSERT_TRUE(page.wait_for_call("switch_account", 3));
    page.emit("connection-status", connection_status(true, "A2"));
    page.emit("state-update", state_update(on_account(1, {})));
    EXPECT_TRUE(page.wait_for("document.getElementById('ord-count').textContent === '0'"))
        << page.js(kOrderRows);
}

// ACME long 100 and short 50 in one hedged account: each row's Close closes its own position,
// priced on its own side of the quote, and the other ACME row stays free to close.
TEST_F(PageOrdersAndCloses, EachRowsCloseClosesItsOwnPositionOfAHedgedSymbol) {
    native.hold("close_symbol_position");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.positions = {
        Position{.position_key = PositionKey{.position_code = "POS-10001-ACME-L"},
                 .quantity = 100.0,
                 .symbol = "ACME"},
        Position{.position_key = PositionKey{.position_code = "POS-10001-ACME-S"},
                 .quantity = -50.0,
                 .symbol = "ACME"},
        Position{.quantity = -200.0, .symbol = "CRUX"},
    };
    state.prices["ACME"] = PriceQuote{.symbol = "ACME", .bid = 10.0, .ask = 10.2};
    page.emit("state-update", state_update(state));
    click_row_close(page, 1);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position"));
    EXPECT_EQ(native.args_of("close_symbol_position").back(),
              R"({"accountId":"A1","fraction":1,"positionCode":"POS-10001-ACME-S",)"
              R"("price":10.05,"symbol":"ACME"})");
    EXPECT_EQ(page.js(kPositionRows),
              R"(["ACME|100.0|live","ACME|-50.0|off:Already closing ACME","CRUX|-200.0|live"])");

    click_row_close(page, 0);
    ASSERT_TRUE(page.wait_for_call("close_symbol_position", 2));
    EXPECT_EQ(native.args_of("close_symbol_position").back(),
              R"({"accountId":"A1","fraction":1,"positionCode":"POS-10001-ACME-L",)"
              R"("price":10.15,"symbol":"ACME"})");
}

// A take-profit rests on the selling side when the trader closes: the close fills, the trader
// buys back, and the new position's Close is live and goes out.
TEST_F(PageOrdersAndCloses, ATakeProfitRestingBeforeACloseDoesNotHoldTheNextClose) {
    native.answer("close_symbol_position", R"("accepted")");
    SessionState state = sample_session();
    state.orders.push_back(closing_sell("TP1", "LIMIT", "WORKING", 10));
    state.orders.back().limit_price = 200.0;
    PageHarness& page = open_connected(state);
    click_row_close(page, 0);
    ASSERT_TRUE(page.wait_for(status_is("Closed AAPL")));

    state.orders.push_back(closing_sell("X1", "MARKET", "FILLED", 20));
    state.orders.back().average_price = 15.1;
    state.orders.back().filled_quantity = -100.0;
    const std::vector<Position> held = state.positions;
    state.positions = {};
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for("document.getElementById('pos-count').textContent === '0'"));
    state.orders.push_back(Order{.order_type = "MARKET",
                                 .instrument = "AAPL",
                                 .status = "FILLED",
                                 .side = "BUY",
                                 .transaction_time = "2024-01-15T14:25:00Z",
                                 .order_chain_id = "B1",
                                 .quantity = 100.0,
                                 .average_price = 15.2,
                                 .filled_quantity = 100.0});
    state.positions = held;
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for("document.getElementById('pos-count').textContent === '1'"));
    EXPECT_EQ(page.js(kPositionRows), R"(["AAPL|100.0|live"])");
    click_row_close(page, 0);
    EXPECT_TRUE(page.wait_for_call("close_symbol_position", 2));
}

// The close fills 40 and 60 still work; the trader switches away and back. The close belongs to
// A1 and still holds there: its Close is drawn off, saying which order works.
TEST_F(PageOrdersAndCloses, AWorkingCloseStaysOffAfterASwitchAwayAndBack) {
    native.answer("close_symbol_position", R"("accepted")");
    native.answer("switch_account", "null");
    PageHarness& page = open_connected(sample_session());
    click_row_close(page, 0);
    ASSERT_TRUE(page.wait_for(status_is("Closed AAPL")));
    SessionState on_a1 = sample_session();
    on_a1.orders.push_back(closing_sell("X1", "MARKET", "PARTIALLY_FILLED", 20));
    on_a1.orders.back().filled_quantity = -40.0;
    on_a1.positions[0].quantity = 60.0;
    page.emit("state-update", state_update(on_a1));
    constexpr std::string_view kHeld =
        R"x(["AAPL|60.0|off:Already closing AAPL: SELL 100 AAPL PARTIALLY_FILLED (X1)"])x";
    ASSERT_EQ(page.js(kPositionRows), kHeld);

    SessionState on_a2 = sample_session();
    on_a2.current_account = on_a2.accounts[1];
    on_a2.orders = {};
    on_a2.positions = {Position{.quantity = 10.0, .symbol = "AAPL"}};
    for (const auto& [account, state] : {std::pair{"A2", on_a2}, std::pair{"A1", on_a1}}) {
        SCOPED_TRACE(account);
        page.advance(1000ms);
        pick_account(page, account);
        page.emit("connection-status", connection_status(true, account));
        page.emit("state-update", state_update(state));
        ASSERT_TRUE(page.wait_for("!document.getElementById('ob-send').disabled"));
        if (std::string_view(account) == "A2") {
            // A2's AAPL is a position of its own.
            EXPECT_EQ(page.js(kPositionRows), R"(["AAPL|10.0|live"])");
        }
    }
    EXPECT_EQ(page.js(kPositionRows), kHeld);
    page.js("document.querySelector('#positions-body .btn-close').click(); return true;");
    wait_for_calls_so_far(page, native);
    EXPECT_EQ(native.count("close_symbol_position"), 1u);
}

// Refused for its price, corrected and pressed again at once (no time passes on the page's
// clock): the corrected order goes out. A second press right after it sends nothing.
TEST_F(PageOrdersAndCloses, ASendTheFormRefusedDoesNotSwallowTheCorrectedOne) {
    native.answer("place_order", R"("accepted")");
    PageHarness& page = open_connected(sample_session());
    fill_order_bar(page, "");
    page.js(kClickSend);
    EXPECT_EQ(page.text("ob-status"), "Enter price");
    fill_order_bar(page, "1.50");
    page.js(kClickSend);
    ASSERT_TRUE(page.wait_for_call("place_order"));
    EXPECT_EQ(native.args_of("place_order").back(),
              R"({"accountId":"A1","orderType":"LIMIT","price":1.5,"quantity":5,"side":"BUY",)"
              R"("symbol":"ACME","tif":"DAY"})");
    ASSERT_TRUE(page.wait_for(status_is("Order sent")));
    page.js(kClickSend);
    wait_for_calls_so_far(page, native);
    EXPECT_EQ(native.count("place_order"), 1u);
}

}  // namespace
}  // namespace velmora::gui::testing
