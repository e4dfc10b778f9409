// The last checks of connect where the platform does not do what was asked or says too little:
// a paper account that does not become current, and user settings that never arrive.
#include <gtest/gtest.h>

#include "dxtrade/connect.hpp"
#include "dxtrade/handle.hpp"
#include "support/dx_platform_script.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/fake_keyring.hpp"

namespace velmora::dxtrade {
namespace {

using testing::FakeDxPlatform;
using testing::PushScript;
using testing::Reply;
namespace dx = testing::dx;

PushScript snapshot(const std::vector<std::string>& messages) {
    return PushScript().text(dx::tracking_frame()).text(dx::frame(messages));
}

const std::string kPaper = dx::account("P1", true);
const std::string kPaper2 = dx::account("P2", true);

class ConnectAccountAndRoute : public ::testing::Test {
  protected:
    ConnectAccountAndRoute() {
        keyring.entries()[{"velmora", "username"}] = "trader";
        keyring.entries()[{"velmora", "password"}] = "secret";
        config.broker.base_url = platform.base_url();
        dx::serve_login(platform);
        platform.route("POST", "/api/accounts/switch", Reply::text(""));
    }

    Result<BrokerSession> run() {
        return connect(config, config::CredentialStore(keyring), dx::fast_timings());
    }

    FakeDxPlatform platform;
    testing::FakeKeyring keyring;
    config::Config config;
};

// The platform took the switch to the paper account P2 but kept P1 current: the session is refused
// (orders would go to an account the page does not show), and the text says why without calling
// P2 a live account or advising to allow live trading.
TEST_F(ConnectAccountAndRoute, APaperAccountThatDidNotBecomeCurrentIsRefusedWithItsOwnText) {
    config.account.id = "P2";
    const std::string accounts = dx::accounts_message(kPaper, {kPaper, kPaper2});
    platform.add_push_channel(snapshot({accounts}));
    platform.add_push_channel(snapshot({accounts}));
    auto session = run();
    ASSERT_FALSE(session);
    const std::string text = session.error().display();
    EXPECT_EQ(text,
              "config error: account P2 did not become the platform's current account (the "
              "platform kept P1); the session was not opened");
    EXPECT_EQ(text.find("allow_live"), std::string::npos);
    EXPECT_EQ(text.find("not a paper account"), std::string::npos);
    for (const auto& channel : platform.push_channels()) {
        EXPECT_TRUE(channel.received.empty());
    }
}

// Settings that never arrived are unknown: nothing is written, and the session's stock route is
// the current account's default route or none, never a made-up one that would override a route the
// user may have stored.
TEST_F(ConnectAccountAndRoute, UnknownSettingsLeaveTheStockRouteToTheDefaultRoute) {
    struct Case {
        std::vector<std::string> messages;
        std::optional<std::string> route;
    };
    const std::vector<Case> cases = {
        {{dx::accounts_message(kPaper, {kPaper})}, std::nullopt},
        {{dx::accounts_message(kPaper, {kPaper}), dx::default_routes_message("P1", "ARCA")},
         "ARCA"},
        {{dx::accounts_message(kPaper, {kPaper}), dx::default_routes_message("P9", "ARCA")},
         std::nullopt},
    };
    config.account.id = "P1";
    for (const Case& c : cases) {
        platform.add_push_channel(snapshot(c.messages));
        auto session = run();
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ(dynamic_cast<const DxTradeHandle&>(*session->handle).route(), c.route)
            << c.messages.back();
        EXPECT_TRUE(platform.push_channels().back().received.empty());
    }
    EXPECT_TRUE(platform.requests_to("/api/users/settings").empty());
}

}  // namespace
}  // namespace velmora::dxtrade
