// An order this session cannot cancel (another client placed it, an earlier session of the
// application included) keeps the one row its key has, and its Cancel is drawn but not live: the
// tooltip says why, and no click sends anything.
#include <gtest/gtest.h>

#include <chrono>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageOrdersOfOtherClients = PageTest;

constexpr std::string_view kRefusal = "This session cannot cancel this order";

// The rows of this test's orders (not those of the sample session).
constexpr std::string_view kOwnRows = R"js(
    const rows = Array.from(document.getElementById("orders-body").rows)
        .filter((row) => ["IBM", "AMD", "NVDA"].includes(row.cells[0].textContent));)js";

// Per row, newest first: the symbol, the status, and the Cancel as drawn (live, or disabled
// with its tooltip).
const std::string kCancelButtons = std::string(kOwnRows) + R"js(
    return rows.map((row) => {
        const button = row.querySelector(".btn-cancel");
        const drawn = button === null ? "none" : button.disabled ? "off:" + button.title : "live";
        return [row.cells[0].textContent, row.cells[7].textContent, drawn].join("|");
    });)js";

const std::string kClickEveryCancel = std::string(kOwnRows) + R"js(
    for (const button of rows.map((row) => row.querySelector(".btn-cancel"))) {
        button.disabled = false;  // as if anything had freed it
        button.click();
    }
    return true;)js";

Order working(std::string key, std::string symbol, int minute) {
    return Order{.instrument = std::move(symbol),
                 .status = "WORKING",
                 .side = "BUY",
                 .transaction_time = "2024-01-15T14:0" + std::to_string(minute) + ":00Z",
                 .order_chain_id = std::move(key)};
}

TEST_F(PageOrdersOfOtherClients, AnEarlierSessionsOrderKeepsItsRowAndItsCancelSendsNothing) {
    native.hold("cancel_order");
    PageHarness& page = open_connected(sample_session());
    SessionState state = sample_session();
    state.orders = {working("perm:11", "IBM", 1), working("perm:12", "AMD", 2)};
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kCancelButtons), R"(["AMD|WORKING|live","IBM|WORKING|live"])");

    // The gateway restarted and the reconnect took the next client id: the same orders, by the
    // same keys, are now another client's; an order of this session's own comes too.
    page.emit("connection-status", connection_status(false));
    page.emit("connection-status", connection_status(true, "A1"));
    state.orders = {working("perm:11", "IBM", 1), working("perm:12", "AMD", 2),
                    working("perm:13", "NVDA", 3)};
    for (std::size_t i = 0; i < 2; ++i) {
        state.orders[i].cancel_refusal = std::string(kRefusal);
    }
    page.emit("state-update", state_update(state));
    const std::string off = "off:" + std::string(kRefusal);
    EXPECT_EQ(page.js(kCancelButtons),
              "[\"NVDA|WORKING|live\",\"AMD|WORKING|" + off + "\",\"IBM|WORKING|" + off + "\"]");

    // Only the live one goes out; the others stay disabled once its cancel has answered.
    page.js(kClickEveryCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order"));
    EXPECT_EQ(native.args_of("cancel_order"),
              std::vector<std::string>{R"({"accountId":"A1","orderChainId":"perm:13"})"});
    ASSERT_TRUE(native.resolve_held("cancel_order", R"("cancelled")"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.js(kCancelButtons),
              "[\"NVDA|WORKING|live\",\"AMD|WORKING|" + off + "\",\"IBM|WORKING|" + off + "\"]");
    page.advance(500ms);  // a press of its own, not the one before repeated
    page.js(kClickEveryCancel);
    ASSERT_TRUE(page.wait_for_call("cancel_order", 2));
    ASSERT_TRUE(native.resolve_held("cancel_order", R"("cancelled")"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("cancel_order"), 2u);
    EXPECT_EQ(native.args_of("cancel_order").back(),
              R"({"accountId":"A1","orderChainId":"perm:13"})");
}

}  // namespace
}  // namespace velmora::gui::testing
