// An Interactive Brokers order that the gateway's open orders left out ended without a word
// (while the gateway's link to IB was down): the page shows it final, with nothing to cancel, and
// a close it was part of no longer holds the position.
#include <gtest/gtest.h>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using PageOrdersNotOpen = PageTest;

constexpr std::string_view kNotOpen = "Not open (ended while the link was down)";

// The closing order's row: its status, row class and whether a Cancel button is there.
constexpr std::string_view kClosingOrderRow = R"js(
    const row = Array.from(document.getElementById("orders-body").rows)
        .find((r) => r.cells[0].textContent === "AAPL" && r.cells[1].textContent === "SELL");
    return [row.cells[7].textContent, row.className,
            row.querySelector(".btn-cancel") !== null].join("|");)js";

constexpr std::string_view kCloseDisabled =
    "document.querySelector('#positions-body .btn-close').disabled";

TEST_F(PageOrdersNotOpen, AnOrderNoLongerOpenHasNoCancelAndHoldsNoClose) {
    native.answer("close_symbol_position", R"("accepted")");
    PageHarness& page = open_connected(sample_session());
    press_close_of_first_position(page);
    ASSERT_TRUE(
        page.wait_for("document.getElementById('ob-status').textContent === 'Closed AAPL'"));

    // The close's order works: the position stays closing and the order can be cancelled.
    SessionState state = sample_session();
    state.orders.push_back(
        Order{.order_id = "101",
              .instrument = "AAPL",
              .status = "WORKING",
              .side = "SELL",
              .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = "CLOSING"}},
              .transaction_time = "2024-01-15T14:20:00Z",
              .order_chain_id = "client:2001:order:101",
              .quantity = -100.0});
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for(std::string(kCloseDisabled)));
    EXPECT_EQ(page.js(kClosingOrderRow), R"("WORKING||true")");

    // The gateway's open orders left it out: it ended, and nothing of the close works any more.
    state.orders.back().status = std::string(kNotOpen);
    state.orders.back().final_status = true;
    page.emit("state-update", state_update(state));
    ASSERT_TRUE(page.wait_for("!" + std::string(kCloseDisabled)));
    EXPECT_EQ(page.js(kClosingOrderRow), "\"" + std::string(kNotOpen) + "|final|false\"");
}

}  // namespace
}  // namespace velmora::gui::testing
