// The order log of a whole Interactive Brokers session on the loopback TWS gateway: the gateway
// answers every open-orders request with all working orders, and the order stream passes each
// answer on as well, so the log sees the same unchanged orders over and over. Each order that
// does not change is one row, however often it is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/session_commands.hpp"
#include "ibkr/client_id.hpp"
#include "session/connect.hpp"
#include "support/eventually.hpp"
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

// Orders of several clients that share order ids, each followed by its status as TWS sends them:
// an open-orders answer (a connect, a refresh) lists them with no filled and remaining
// quantities, and the status after it says 0 and 100.
constexpr std::int32_t kBaseClient = 40;
constexpr std::int32_t kOtherClient = 17;
constexpr std::int32_t kSharedId = 101;
constexpr std::int64_t kOursPerm = 5101;

std::vector<velmora::testing::TwsFields> orders_sharing_ids(std::int32_t own_client) {
    struct Spec {
        std::int32_t order_id;
        std::int32_t client_id;
        std::int64_t perm_id;
    };
    const std::vector<Spec> specs{{kSharedId, own_client, kOursPerm},
                                  {kSharedId, kOtherClient, 5102},
                                  {0, 0, 5201},
                                  {0, 0, 5202},
                                  {0, 0, 5203}};
    std::vector<velmora::testing::TwsFields> messages;
    for (const Spec& spec : specs) {
        messages.push_back(msg::open_order({.order_id = spec.order_id,
                                            .account = "DU1",
                                            .client_id = spec.client_id,
                                            .perm_id = spec.perm_id}));
        messages.push_back(msg::order_status(spec.order_id, "Submitted", "0", "100", "0",
                                             spec.perm_id, spec.client_id));
    }
    return messages;
}

TEST(IbkrOrderRows, OrdersSharingIdsAndARefreshLogOneRowPerChange) {
    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeTwsOptions options;
    options.accounts = "DU1";
    velmora::testing::FakeTwsGateway gateway(options);
    // The connect takes the next client id of the process: the one after this.
    const std::int32_t own_client = ibkr::next_client_id(kBaseClient) + 1;
    gateway.set_open_orders(orders_sharing_ids(own_client));

    test::SessionHarness harness(
        test_support::ibkr_config({.address = gateway.address(), .client_id = kBaseClient}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    ASSERT_EQ(gateway.client_id(), own_client);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(commands::refresh(harness.context("refresh")), commands::null_result());
        ASSERT_TRUE(gateway.push_all(orders_sharing_ids(own_client)));
    }
    // One change: our order fills.
    ASSERT_TRUE(gateway.push(
        msg::order_status(kSharedId, "Filled", "100", "0", "185.5", kOursPerm, own_client)));
    ASSERT_TRUE(test::eventually(
        [&] {
            return harness.gui->state.with([](const std::optional<AppState>& state) {
                return state && std::ranges::any_of(state->orders, [](const Order& o) {
                           return o.status == "FILLED";
                       });
            });
        },
        120s));
    ASSERT_EQ(commands::disconnect(harness.context("disconnect")), commands::null_result());
    ASSERT_TRUE(lines.wait_for_line("[order-logger] shutting down", 120s)) << lines.text();
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
    // The stream's last line belongs to this test, not to the next one's capture.
    EXPECT_TRUE(lines.wait_for_line("[ibkr] order stream thread exited", 120s)) << lines.text();

    const std::filesystem::path orders_db = home.path() / ".config/velmora/orders.db";
    // Five orders, each logged once, and the fill.
    EXPECT_EQ(test::query(orders_db, "SELECT count(*), count(DISTINCT order_chain_id) FROM orders"),
              (std::vector<test::Row>{{std::int64_t{6}, std::int64_t{5}}}));
    EXPECT_EQ(test::query(orders_db, "SELECT status FROM orders ORDER BY id DESC LIMIT 1"),
              (std::vector<test::Row>{{std::string("FILLED")}}));
}

}  // namespace
}  // namespace velmora::gui::session
