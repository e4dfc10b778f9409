// One whole DXtrade session on the loopback platform: connect, live pushes through the pump into
// the state, the page and the order log, then disconnect ending the stream.
#include <gtest/gtest.h>

#include "commands/session_commands.hpp"
#include "dxtrade/connect.hpp"
#include "json/writer.hpp"
#include "session/connect.hpp"
#include "session/get_state.hpp"
#include "session/session_end.hpp"
#include "support/dx_platform_script.hpp"
#include "support/eventually.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/fake_keyring.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

// The session is driven through its page commands, as the page drives it.
using commands::connect;
using commands::disconnect;
using commands::get_state;
using commands::refresh;

using namespace std::chrono_literals;
namespace dx = velmora::testing::dx;

const std::string kPositions =
    dx::envelope("POSITIONS",
                 R"([{"uid":"U1","accountId":"P1","quantity":100,)"
                 R"("positionKey":{"instrumentId":"7","positionCode":"PC1"}}])",
                 R"("P1")");
const std::string kOrders = dx::envelope(
    "ORDERS", R"([{"orderId":"O1","version":2,"side":"BUY","status":"WORKING"}])", R"("P1")");
const std::string kMetrics =
    dx::envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":25000.5}})", R"("P1")");

config::Config config_for(const velmora::testing::FakeDxPlatform& platform) {
    config::Config config;
    config.broker.base_url = platform.base_url();
    return config;
}

// The snapshot of paper account P1 with its position; once `gate` opens, its orders and metrics.
velmora::testing::PushScript live_channel(std::string gate) {
    return velmora::testing::PushScript()
        .text(dx::tracking_frame())
        .text(dx::frame(
            {dx::accounts_message(dx::account("P1", true), {dx::account("P1", true)}), kPositions}))
        .hold(std::move(gate))
        .text(dx::frame({kOrders}))
        .text(dx::frame({kMetrics}));
}

// A DXtrade connect at the shortened timings with `keyring`'s login.
ConnectSetup fast_connect(velmora::testing::FakeKeyring& keyring) {
    return ConnectSetup{[&keyring](const config::Config& c) {
                            return dxtrade::connect(c, config::CredentialStore(keyring),
                                                    dx::fast_timings());
                        },
                        PumpTimings{100ms}};
}

// A temporary home, the trader's login in the keyring, the platform's login pages and the
// session's page side, for one whole session each.
class DxTradeSession : public ::testing::Test {
  protected:
    DxTradeSession() {
        keyring.entries()[{"velmora", "username"}] = "trader";
        keyring.entries()[{"velmora", "password"}] = "secret";
        dx::serve_login(platform);
    }

    void expect_lapse_ends_the_session(const velmora::testing::Reply& lapse,
                                       std::string_view reason);

    const velmora::testing::TempHome home;
    const test_support::StderrCapture lines;
    velmora::testing::FakeDxPlatform platform;
    velmora::testing::FakeKeyring keyring;
    test::SessionHarness harness{config_for(platform)};
};

TEST_F(DxTradeSession, ConnectsPumpsPushesIntoThePageAndTheLogAndDisconnects) {
    // What follows the gate is for the pump.
    platform.add_push_channel(live_channel("connected"));
    const ConnectSetup setup = fast_connect(keyring);

    ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());
    platform.open_gate("connected");
    const auto announced = harness.page.events();
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0],
              (test::RecordedEvent{"connection-status",
                                   R"({"connected":true,"account":"P1","status":"Connected"})"}));
    EXPECT_EQ(announced[1].name, "state-update");
    // The platform does not fetch lists on request: the refresh left the snapshot's position.
    EXPECT_EQ(announced[2], announced[1]);
    EXPECT_NE(announced[2].payload.find(R"("uid":"U1")"), std::string::npos);

    // The pushes after the snapshot reach the state and the page through the pump.
    // Pushes that wait together go out as one state: at least one update after the two of
    // connect, and the last one sent is the state as it now is.
    ASSERT_TRUE(test::eventually([&] {
        const auto state = harness.gui->state.get();
        const auto sent = harness.page.payloads("state-update");
        return state && !state->orders.empty() && state->metrics && sent.size() >= 3 &&
               sent.back() == R"({"state":)" + json::to_json_text(*state) + "}";
    }));
    const AppState live = *harness.gui->state.get();
    EXPECT_EQ(live.orders.at(0).order_id, "O1");
    EXPECT_EQ(live.metrics->equity, 25000.5);
    EXPECT_EQ(live.positions.size(), 1u);

    ASSERT_EQ(disconnect(harness.context("disconnect")), commands::null_result());
    EXPECT_EQ(harness.page.payloads("connection-status").back(),
              R"({"connected":false,"account":null,"status":"Disconnected"})");
    // The pump let go of the stream, whose reader ends at its next heartbeat and closes the
    // push channel.
    EXPECT_TRUE(platform.wait_until([](const velmora::testing::FakeDxPlatform& p) {
        return !p.push_channels().empty() && p.push_channels()[0].ended;
    }));
    ASSERT_TRUE(lines.wait_for_line("[order-logger] shutting down"));
    const std::vector<test::Row> logged = {{std::string("P1"), std::string("O1"), 2}};
    EXPECT_EQ(test::query(home.path() / ".config/velmora/orders.db",
                          "SELECT account_id, order_id, version FROM orders"),
              logged);
    EXPECT_EQ(get_state(harness.context("get_state")).value(),
              R"({"connected":false,"account":"P1","state":)" + json::to_json_text(live) + "}");
}

// The platform forgets the login: every REST call is answered with `lapse` while the push
// channel goes on. The session ends as a session whose stream died does, and says why.
void DxTradeSession::expect_lapse_ends_the_session(const velmora::testing::Reply& lapse,
                                                   std::string_view reason) {
    platform.route("POST", "/api/orders/historyToOrders", velmora::testing::Reply::text(""));
    platform.add_push_channel(live_channel("lapsed"));
    const ConnectSetup setup = fast_connect(keyring);
    ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());

    platform.route("POST", "/api/orders/historyToOrders", lapse);
    platform.open_gate("lapsed");
    (void)refresh(harness.context("refresh"));

    const std::string ended =
        R"({"connected":false,"account":null,"status":"Disconnected","reason":")" +
        std::string(reason) + "\"}";
    ASSERT_TRUE(test::eventually([&] {
        const auto sent = harness.page.payloads("connection-status");
        return !sent.empty() && sent.back() == ended;
    }));
    EXPECT_TRUE(lines.wait_for_line("[session] Disconnected: " + std::string(reason)));
    EXPECT_FALSE(harness.gui->connected.get());
    // The push channel is let go of, as after a stream that died.
    EXPECT_TRUE(platform.wait_until([](const velmora::testing::FakeDxPlatform& p) {
        return !p.push_channels().empty() && p.push_channels()[0].ended;
    }));
    EXPECT_EQ(harness.page.payloads("connection-status").size(), 2u);
}

TEST_F(DxTradeSession, ALoginThePlatformEndedEndsTheSessionWithTheReason) {
    expect_lapse_ends_the_session(velmora::testing::Reply::text("login required", 401),
                                  "The platform ended the login (HTTP 401): connect again");
}

// A platform may tell of the lapse by sending every request to its login page instead.
TEST_F(DxTradeSession, ARedirectToTheLoginPageEndsTheSessionWithTheReason) {
    expect_lapse_ends_the_session(
        velmora::testing::Reply::redirect("/", 302),
        "The platform ended the login (redirected to its login page): connect again");
}

}  // namespace
}  // namespace velmora::gui::session
