// A paper session on a login that also holds a live account with working orders, on the loopback
// TWS gateway, through the real broker factory, pump and order log: the live account's orders are
// never shown, never written to the order log under any account, and never cancelled.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/session_commands.hpp"
#include "session/connect.hpp"
#include "support/command_calls.hpp"
#include "support/eventually.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using commands::connect;
using commands::disconnect;
using namespace std::chrono_literals;
using velmora::testing::TwsFields;
using velmora::testing::TwsSession;
namespace msg = velmora::testing::tws_messages;

constexpr int kCancelOrder = 4;
constexpr int kReqAllOpenOrders = 16;
constexpr int kOtherClient = 17;

std::vector<test::Row> rows_or_none(const std::filesystem::path& database, const std::string& sql) {
    try {
        return test::query(database, sql);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> order_ids(const std::vector<Order>& orders) {
    std::vector<std::string> ids;
    for (const Order& o : orders) {
        ids.push_back(o.order_id.value_or("?"));
    }
    return ids;
}

TEST(IbkrAccounts, APaperSessionNeverShowsLogsOrCancelsTheLiveAccountsOrders) {
    const velmora::testing::TempHome home;
    velmora::testing::FakeTwsOptions options;
    options.accounts = "DU1,U2";
    velmora::testing::FakeTwsGateway gateway(options);
    // The live account's working orders, one placed by this client id in an earlier session,
    // beside one order of the paper account.
    gateway.on(kReqAllOpenOrders, [&gateway](const TwsFields&, TwsSession& session) {
        const std::int32_t own = gateway.client_id().value_or(-1);
        session.send_all({
            msg::open_order({.order_id = 900, .account = "U2", .client_id = own}),
            msg::open_order({.order_id = 901, .account = "U2", .client_id = kOtherClient}),
            msg::open_order({.order_id = 902, .account = "DU1", .client_id = own}),
            {"53", "1"},
        });
    });

    test::SessionHarness harness(
        test_support::ibkr_config({.address = gateway.address(), .allow_live = false}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());
    EXPECT_EQ(order_ids(harness.gui->state.get()->orders), std::vector<std::string>{"902"});

    // The cancel of the live order is refused here; nothing reaches the gateway.
    test::CommandCalls calls(harness.gui);
    const auto refused = calls.call("cancel_order", R"({"accountId":"DU1","orderChainId":"900"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body,
              "config error: Failed to cancel order: order 900 belongs to account U2, not to the "
              "current account DU1");

    // The live orders change on the stream; a marker order of the paper account follows them, and
    // once it is logged everything before it has been.
    const std::int32_t own = gateway.client_id().value_or(-1);
    gateway.push_all({
        msg::order_status(900, "Submitted", "0", "100", "0", std::nullopt, own),
        msg::open_order({.order_id = 901, .account = "U2", .client_id = kOtherClient}),
        msg::open_order({.order_id = 903, .account = "DU1", .client_id = own}),
    });
    const std::filesystem::path orders_db = home.path() / ".config/velmora/orders.db";
    ASSERT_TRUE(test::eventually([&] {
        return !rows_or_none(orders_db, "SELECT id FROM orders WHERE order_id = '903'").empty();
    }));
    ASSERT_TRUE(test::eventually([&] {
        return order_ids(harness.gui->state.get()->orders) ==
               std::vector<std::string>{"902", "903"};
    }));
    ASSERT_EQ(disconnect(harness.context("disconnect")), commands::null_result());
    EXPECT_TRUE(test::wait_for_order_logs_to_end());

    EXPECT_EQ(test::query(orders_db, "SELECT DISTINCT account_id, order_id FROM orders ORDER BY 2"),
              (std::vector<test::Row>{{std::string("DU1"), std::string("902")},
                                      {std::string("DU1"), std::string("903")}}));
    EXPECT_EQ(std::ranges::count_if(
                  gateway.received(),
                  [](const TwsFields& m) { return m.front() == std::to_string(kCancelOrder); }),
              0);
}

}  // namespace
}  // namespace velmora::gui::session
