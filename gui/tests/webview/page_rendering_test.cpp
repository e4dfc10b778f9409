// How the page draws the live state: once per frame from the newest state, rows kept by key so
// an update that changes a few cells leaves every other row's element in place, and the tables'
// contents and order exactly those of a table drawn afresh.
#include <gtest/gtest.h>

#include <string>

#include "busy_session.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using PageRendering = PageTest;

// Every row of both tables as its cells' texts, and the row elements tagged so a later look can
// tell a kept element from a new one.
constexpr std::string_view kTagRows = R"js(
    let n = 0;
    for (const row of document.querySelectorAll("#positions-body tr, #orders-body tr")) {
      row.dataset.tag = String(n++);
    }
    return n;)js";

constexpr std::string_view kUntaggedRows = R"js(
    return Array.from(document.querySelectorAll("#positions-body tr, #orders-body tr"))
        .filter((row) => row.dataset.tag === undefined).length;)js";

constexpr std::string_view kTableTexts = R"js(
    const texts = (id) => Array.from(document.getElementById(id).rows,
        (row) => row.className + "|" + Array.from(row.cells, (cell) => cell.textContent + "." +
                                                   cell.className).join("|"));
    return [texts("positions-body"), texts("orders-body")];)js";

SessionState busy(int orders, int positions) {
    return bench::busy_session<SessionState>(orders, positions, 5);
}

TEST_F(PageRendering, APriceOnlyUpdateKeepsEveryRowElement) {
    const SessionState state = busy(40, 10);
    PageHarness& page = open_connected(state);
    EXPECT_EQ(page.js(kTagRows), "50");
    const std::string before = page.js(kTableTexts);

    SessionState moved = state;
    for (auto& [symbol, quote] : moved.prices) {
        quote.bid = quote.bid.value_or(0) + 1.0;
    }
    page.emit("state-update", state_update(moved));
    EXPECT_EQ(page.js(kUntaggedRows), "0");
    EXPECT_EQ(page.js(kTableTexts), before);
}

TEST_F(PageRendering, AChangedOrderRewritesItsCellsAndTheTablesMatchAFreshDrawing) {
    SessionState state = busy(40, 10);
    PageHarness& page = open_connected(state);
    ASSERT_EQ(page.js(kTagRows), "50");

    // One order fills, one position is gone and a new order arrives: the tables read as they do
    // on a page that draws this state from scratch.
    state.orders[4].status = "FILLED";
    state.orders[4].average_price = 12.5;
    state.orders[4].filled_quantity = 100.0;
    state.positions.erase(state.positions.begin() + 3);
    state.orders.push_back(bench::order_number(40, 10));
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kUntaggedRows), "1");  // only the new order's row is new

    // Then, with no new order, one order's time moves it to the top and another fills in place.
    state.orders[7].transaction_time = bench::time_of(100);
    state.orders[9].status = "FILLED";
    page.emit("state-update", state_update(state));
    const std::string updated = page.js(kTableTexts);
    EXPECT_EQ(page.js(kUntaggedRows), "1");

    page_.reset();
    native = ScriptedNative();
    native.answer("get_state", get_state_result(true, state));
    PageHarness& fresh = open();
    ASSERT_TRUE(fresh.wait_for("__testView.sessionShown()"));
    EXPECT_EQ(fresh.js(kTableTexts), updated);
}

TEST_F(PageRendering, OfABurstOfUpdatesTheLastIsShown) {
    SessionState state = busy(20, 5);
    PageHarness& page = open_connected(state);
    const shell::AppHandle app = page.shell().app().handle();
    // All sent before the page runs again: it draws once, from the newest.
    for (int i = 1; i <= 30; ++i) {
        state.metrics->equity = 1000.0 + i;
        ASSERT_TRUE(app.emit("state-update", state_update(state)));
    }
    EXPECT_TRUE(page.wait_for("document.getElementById('m-equity').textContent === '1030.00'"));
}

}  // namespace
}  // namespace velmora::gui::testing
