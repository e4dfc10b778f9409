// The gateway's own connection to IB, as its connectivity notices tell it, through a whole
// session on the loopback gateway: lost (1100), the page shows it and orders are refused unsent;
// restored with data kept (1102), the session is live again; restored with data lost (1101), it
// is live again once what the gateway lost has been asked for anew.
#include <gtest/gtest.h>

#include "commands/session_commands.hpp"
#include "session/connect.hpp"
#include "support/command_calls.hpp"
#include "support/eventually.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/session_harness.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using namespace std::chrono_literals;
namespace msg = velmora::testing::tws_messages;

constexpr int kPlaceOrder = 3;
constexpr int kReqAllOpenOrders = 16;
constexpr int kReqPositions = 61;
constexpr int kReqAccountSummary = 62;
constexpr int kReqPnl = 92;
constexpr int kCancelPnl = 93;

TEST(IbkrGatewayLink, LostShowsAndRefusesTradingRestoredGoesLiveAndWhatWasLostIsAskedAgain) {
    const velmora::testing::TempHome home;
    velmora::testing::FakeTwsGateway gateway;  // accounts DU1234567
    gateway.set_positions({msg::position("DU1234567", 265598, "AAPL", "100", "25.5")});
    test::SessionHarness harness(test_support::ibkr_config({.address = gateway.address()}));
    const ConnectSetup setup{connect_configured_broker, PumpTimings{100ms}};
    const std::string live = R"({"connected":true,"account":"DU1234567","status":"Connected"})";
    const std::string lost =
        R"({"connected":true,"account":"DU1234567","status":"IB gateway lost its connection to IB"})";
    const auto shown = [&] { return harness.page.payloads("connection-status"); };
    const auto now_shows = [&](const std::string& status) {
        return test::eventually([&] { return shown().back() == status; }, 30s);
    };

    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());
    ASSERT_EQ(shown().back(), live);

    // Lost: the session stays connected and says why it is not live; an order is refused with
    // that text and never sent.
    ASSERT_TRUE(
        gateway.push(msg::notice(-1, 1100, "Connectivity between IB and TWS has been lost.")));
    ASSERT_TRUE(now_shows(lost));
    test::CommandCalls calls(harness.gui);
    const auto refused =
        calls.call("place_order", R"({"accountId":"DU1234567","orderType":"LIMIT","price":15.15,)"
                                  R"("quantity":1,"side":"BUY","symbol":"AAPL",)"
                                  R"("tif":"DAY"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.body.find("IB gateway lost its connection to IB"), std::string::npos)
        << refused.body;
    EXPECT_EQ(gateway.received_count(kPlaceOrder), 0u);

    // Restored with its data kept: live again.
    ASSERT_TRUE(gateway.push(msg::notice(-1, 1102, "Connectivity restored - data maintained.")));
    ASSERT_TRUE(now_shows(live));

    // Lost again, then restored with its data lost: live again only once the account summary,
    // the P&L subscription, the positions and the open orders have been asked for anew.
    const std::size_t summaries = gateway.received_count(kReqAccountSummary);
    const std::size_t positions = gateway.received_count(kReqPositions);
    const std::size_t open_orders = gateway.received_count(kReqAllOpenOrders);
    ASSERT_TRUE(
        gateway.push(msg::notice(-1, 1100, "Connectivity between IB and TWS has been lost.")));
    ASSERT_TRUE(now_shows(lost));
    ASSERT_TRUE(gateway.push(msg::notice(-1, 1101, "Connectivity restored - data lost.")));
    ASSERT_TRUE(now_shows(live));
    const auto first_pnl = gateway.wait_for(kReqPnl, 1);
    const auto renewed_pnl = gateway.wait_for(kReqPnl, 2);
    ASSERT_TRUE(first_pnl && renewed_pnl);
    EXPECT_NE(renewed_pnl->at(1), first_pnl->at(1)) << "the P&L was asked for under a new id";
    EXPECT_EQ(renewed_pnl->at(2), "DU1234567");
    EXPECT_EQ(gateway.wait_for(kCancelPnl).value_or(velmora::testing::TwsFields{}),
              (velmora::testing::TwsFields{"93", first_pnl->at(1)}));
    EXPECT_TRUE(gateway.wait_for(kReqAccountSummary, summaries + 1));
    EXPECT_TRUE(gateway.wait_for(kReqPositions, positions + 1));
    EXPECT_TRUE(gateway.wait_for(kReqAllOpenOrders, open_orders + 1));
    // The renewed subscription's figures reach the state.
    ASSERT_TRUE(gateway.push(msg::pnl(std::stoi(renewed_pnl->at(1)), "-12.5", "3.5", "1.0")));
    EXPECT_TRUE(test::eventually([&] {
        const auto state = harness.gui->state.get();
        return state && state->metrics && state->metrics->day_net_pl == -12.5;
    }));

    ASSERT_EQ(commands::disconnect(harness.context("disconnect")), commands::null_result());
    EXPECT_TRUE(gateway.wait_for_disconnect());
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
}

}  // namespace
}  // namespace velmora::gui::session
