// The order log of a whole Interactive Brokers session on the loopback TWS gateway: the gateway
// answers every open-orders request with all working orders, and the order stream passes each
// answer on as well, so the log sees the same unchanged orders over and over. Each order that
// does not change is one row, however often it is seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/session_commands.hpp"
#include "session/connect.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using namespace std::chrono_literals;
namespace msg = velmora::testing::tws_messages;

constexpr int kWorkingOrders = 100;

// Open orders without their ORDER_STATUS replies: the stream may pass an order before its status
// reply has come (filled and remaining quantities absent) and again after it (0 and 100), which
// is a change of two logged fields and rightly a row of its own. Without status replies each
// order looks the same every time it is passed on, which is the case this test is about.
std::vector<velmora::testing::TwsFields> working_orders(int count) {
    std::vector<velmora::testing::TwsFields> messages;
    for (int i = 1; i <= count; ++i) {
        messages.push_back(
            msg::open_order({.order_id = i, .account = "DU1", .perm_id = 2'000'000 + i}));
    }
    return messages;
}

TEST(IbkrOrderRows, ConnectAndRefreshWithWorkingOrdersLogEachUnchangedOrderOnce) {
    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeTwsOptions options;
    options.accounts = "DU1";
    velmora::testing::FakeTwsGateway gateway(options);
    gateway.set_open_orders(working_orders(kWorkingOrders));

    test::SessionHarness harness(test_support::ibkr_config({.address = gateway.address()}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    ASSERT_EQ(commands::refresh(harness.context("refresh")), commands::null_result());
    ASSERT_EQ(commands::disconnect(harness.context("disconnect")), commands::null_result());
    // The shutdown is queued behind every list, so the log is complete once the writer ends.
    ASSERT_TRUE(lines.wait_for_line("[order-logger] shutting down", 120s)) << lines.text();
    EXPECT_TRUE(test::wait_for_order_logs_to_end());

    const std::filesystem::path orders_db = home.path() / ".config/velmora/orders.db";
    EXPECT_EQ(
        test::query(orders_db, "SELECT count(*), count(DISTINCT order_id) FROM orders"),
        (std::vector<test::Row>{{std::int64_t{kWorkingOrders}, std::int64_t{kWorkingOrders}}}));
    EXPECT_EQ(test::query(orders_db, "SELECT DISTINCT account_id FROM orders"),
              (std::vector<test::Row>{{std::string("DU1")}}));
    EXPECT_TRUE(lines.lines_starting("[order-logger] insert error").empty());
}

}  // namespace
}  // namespace velmora::gui::session
