// One whole Interactive Brokers session on the loopback TWS gateway, opened through the broker
// factory as a configuration with broker_type = "ibkr" opens it: connect, an order from a hotkey
// reaching the gateway and the order log, an account switch, a refresh, and a disconnect that
// ends every stream thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/session_commands.hpp"
#include "json/writer.hpp"
#include "session/connect.hpp"
#include "support/command_calls.hpp"
#include "support/eventually.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using commands::connect;
using commands::disconnect;
using commands::refresh;
using commands::switch_account;

using namespace std::chrono_literals;
namespace msg = velmora::testing::tws_messages;

constexpr int kPlaceOrder = 3;
constexpr int kReqPositions = 61;

std::size_t count_of(const velmora::testing::FakeTwsGateway& gateway, int message_id) {
    const auto received = gateway.received();
    return std::ranges::count_if(received, [&](const velmora::testing::TwsFields& m) {
        return !m.empty() && m.front() == std::to_string(message_id);
    });
}

// The rows, or none while the order log has not made its table yet.
std::vector<test::Row> rows_or_none(const std::filesystem::path& database, const std::string& sql) {
    try {
        return test::query(database, sql);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> current_account(const test::SessionHarness& harness) {
    const auto state = harness.gui->state.get();
    return state ? state->current_account_id() : std::nullopt;
}

TEST(IbkrSession, ConnectsTradesSwitchesRefreshesAndDisconnects) {
    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeTwsOptions options;
    options.accounts = "DU1,DU2";
    velmora::testing::FakeTwsGateway gateway(options);
    gateway.set_positions({msg::position("DU1", 265598, "AAPL", "100", "25.5"),
                           msg::position("DU2", 272093, "MSFT", "10", "410.0")});
    gateway.set_open_orders({msg::open_order({.order_id = 7, .account = "DU1"})});
    gateway.set_account_summary({{"DU1", "NetLiquidation", "1000.5", "USD"}});

    test::SessionHarness harness(test_support::ibkr_config({.address = gateway.address()}));
    // The real broker factory, as the connect command uses it; only the pump waits less.
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};

    ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());
    const auto announced = harness.page.events();
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0],
              (test::RecordedEvent{"connection-status",
                                   R"({"connected":true,"account":"DU1","status":"Connected"})"}));
    EXPECT_EQ(announced[1].name, "state-update");
    EXPECT_EQ(announced[2].name, "state-update");
    const AppState connected = *harness.gui->state.get();
    EXPECT_EQ(announced[2].payload, R"({"state":)" + json::to_json_text(connected) + "}");
    EXPECT_EQ(connected.accounts.size(), 2u);
    ASSERT_EQ(connected.positions.size(), 1u);
    EXPECT_EQ(connected.positions[0].symbol, "AAPL");
    ASSERT_EQ(connected.orders.size(), 1u);
    EXPECT_EQ(connected.orders[0].order_id, "7");
    ASSERT_TRUE(connected.metrics);
    EXPECT_EQ(connected.metrics->net_liquidation, 1000.5);

    // An order as a limit-buy hotkey sends it; the gateway's answer comes back on the order
    // stream, through the pump, into the state and the order log.
    test::CommandCalls calls(harness.gui);
    const auto placed =
        calls.call("place_order", R"({"accountId":"DU1","orderType":"LIMIT","price":15.15,)"
                                  R"("quantity":1,"side":"BUY","symbol":"AAPL",)"
                                  R"("tif":"DAY"})");
    ASSERT_TRUE(placed.ok) << placed.body;
    const std::optional<velmora::testing::TwsFields> sent = gateway.wait_for(kPlaceOrder);
    ASSERT_TRUE(sent);
    EXPECT_EQ(placed.body, R"("Order )" + sent->at(1) + R"( submitted")");
    EXPECT_EQ(sent->at(16), "BUY");
    EXPECT_EQ(sent->at(18), "LMT");
    EXPECT_EQ(sent->at(19), "15.15");
    EXPECT_EQ(sent->at(23), "DU1");
    const std::string order_id = sent->at(1);
    ASSERT_TRUE(test::eventually([&] {
        const auto state = harness.gui->state.get();
        return state && std::ranges::any_of(state->orders,
                                            [&](const Order& o) { return o.order_id == order_id; });
    }));
    const std::filesystem::path orders_db = home.path() / ".config/velmora/orders.db";
    const std::string logged_rows =
        "SELECT account_id, instrument FROM orders WHERE order_id = '" + order_id + "' LIMIT 1";
    ASSERT_TRUE(test::eventually([&] { return !rows_or_none(orders_db, logged_rows).empty(); }));
    EXPECT_EQ(test::query(orders_db, logged_rows),
              (std::vector<test::Row>{{std::string("DU1"), std::string("AAPL")}}));

    // The switch moves the session state with it: the new account is current and shows its own
    // positions and orders (none open).
    ASSERT_EQ(switch_account(harness.context("switch_account"), "DU2"), commands::null_result());
    EXPECT_EQ(harness.page.payloads("connection-status").back(),
              R"({"connected":true,"account":"DU2","status":"Connected"})");
    ASSERT_TRUE(test::eventually([&] {
        const auto state = harness.gui->state.get();
        return state && state->current_account_id() == "DU2" && state->positions.size() == 1 &&
               state->positions[0].symbol == "MSFT";
    }));
    EXPECT_EQ(current_account(harness), "DU2");

    // A refresh asks the gateway again and shows what it answered.
    const std::size_t asked = count_of(gateway, kReqPositions);
    gateway.set_positions({msg::position("DU2", 272093, "MSFT", "20", "410.0")});
    const std::size_t updates = harness.page.payloads("state-update").size();
    ASSERT_EQ(refresh(harness.context("refresh")), commands::null_result());
    EXPECT_GT(count_of(gateway, kReqPositions), asked);
    EXPECT_GT(harness.page.payloads("state-update").size(), updates);
    ASSERT_TRUE(test::eventually([&] {
        const auto state = harness.gui->state.get();
        return state && state->positions.size() == 1 && state->positions[0].quantity == 20.0;
    }));

    ASSERT_EQ(disconnect(harness.context("disconnect")), commands::null_result());
    EXPECT_EQ(harness.page.payloads("connection-status").back(),
              R"({"connected":false,"account":null,"status":"Disconnected"})");
    for (std::string_view exit_line :
         {"[ibkr] position polling thread exited", "[ibkr] order stream thread exited",
          "[ibkr] P&L stream thread exited", "[order-logger] shutting down"}) {
        EXPECT_TRUE(lines.wait_for_line(exit_line)) << exit_line;
    }
    EXPECT_TRUE(gateway.wait_for_disconnect());
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
}

// The gateway is killed in the middle of a session, then started again: the page is told the
// session ended, as for a dead DXtrade stream, and the next connect works without a restart.
TEST(IbkrSession, AKilledGatewayEndsTheSessionAndARestartedOneConnectsAgain) {
    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeTwsGateway gateway;  // accounts DU1234567
    gateway.set_open_orders({msg::open_order({.order_id = 7, .account = "DU1234567"})});
    test::SessionHarness harness(test_support::ibkr_config({.address = gateway.address()}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    const std::string disconnected =
        R"({"connected":false,"account":null,"status":"Disconnected"})";
    const std::string connected =
        R"({"connected":true,"account":"DU1234567","status":"Connected"})";

    ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());
    EXPECT_EQ(harness.page.payloads("connection-status").back(), connected);
    const std::filesystem::path orders_db = home.path() / ".config/velmora/orders.db";
    const std::string accounts = "SELECT DISTINCT account_id FROM orders";
    ASSERT_TRUE(test::eventually([&] { return !rows_or_none(orders_db, accounts).empty(); }));

    // Killed: the gateway's end of the socket goes away with the process.
    const auto killed = std::chrono::steady_clock::now();
    gateway.close_connection();
    ASSERT_TRUE(test::eventually(
        [&] { return harness.page.payloads("connection-status").back() == disconnected; }, 30s));
    const auto shown = std::chrono::steady_clock::now();
    ::testing::Test::RecordProperty(
        "disconnected_shown_after_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(shown - killed).count()));
    for (std::string_view exit_line :
         {"[ibkr] position polling thread exited", "[ibkr] order stream thread exited",
          "[ibkr] P&L stream thread exited"}) {
        EXPECT_TRUE(lines.wait_for_line(exit_line)) << exit_line;
    }

    // Restarted: the same address answers again, and "c" connects with the next client id.
    ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());
    EXPECT_EQ(harness.page.payloads("connection-status").back(), connected);
    const auto first_id = gateway.wait_for(71, 1);
    const auto second_id = gateway.wait_for(71, 2);
    ASSERT_TRUE(first_id && second_id);
    EXPECT_EQ(std::stoi(second_id->at(2)), std::stoi(first_id->at(2)) + 1);
    EXPECT_EQ(count_of(gateway, 71), 2u);
    // The order log's rows are the account's own.
    EXPECT_EQ(test::query(orders_db, accounts),
              (std::vector<test::Row>{{std::string("DU1234567")}}));

    ASSERT_EQ(disconnect(harness.context("disconnect")), commands::null_result());
    EXPECT_EQ(harness.page.payloads("connection-status").back(), disconnected);
    EXPECT_TRUE(gateway.wait_for_disconnect());
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
}

}  // namespace
}  // namespace velmora::gui::session
