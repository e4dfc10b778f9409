// switch_account: the live-account guard before anything else, the broker's answer, and after a
// switch the new account announced before the refresh's state update.
#include "session/switch_account.hpp"

#include <gtest/gtest.h>

#include "commands/session_commands.hpp"
#include "debug.hpp"
#include "support/fake_broker.hpp"
#include "support/records.hpp"
#include "support/session_harness.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::gui::session {
namespace {

// The session is driven through its page commands, as the page drives it.
using commands::switch_account;

namespace rec = test_support;

Account account_with(std::string id, std::optional<bool> paper_money) {
    Account account = rec::account(std::move(id));
    account.paper_money = paper_money;
    return account;
}

AppState state_listing_accounts() {
    AppState state;
    state.current_account = account_with("PAPER", true);
    state.accounts = {account_with("PAPER", true), account_with("LIVE", false),
                      account_with("UNSAID", std::nullopt), account_with("TWICE", false),
                      account_with("TWICE", true)};
    return state;
}

std::string blocked(std::string_view id) {
    return "Blocked: " + std::string(id) +
           " is a live account (enable Allow Live Accounts in config)";
}

config::Config config_allowing_live(bool allow_live) {
    config::Config config;
    config.broker.base_url = "https://demo.example";
    config.account.allow_live = allow_live;
    return config;
}

TEST(SwitchAccount, TheGuardLetsOnlyListedPaperAccountsThroughUnlessLiveIsAllowed) {
    struct Case {
        std::string what;
        std::optional<config::Config> config;
        bool state_installed;
        bool broker_installed;
        std::string target;
        commands::CommandResult answer;
    };
    const std::optional<config::Config> guarded = config_allowing_live(false);
    const std::optional<config::Config> open = config_allowing_live(true);
    const commands::CommandResult passed = commands::null_result();
    const commands::CommandResult not_connected = std::unexpected(std::string("Not connected"));
    const Case cases[] = {
        {"a paper account", guarded, true, true, "PAPER", passed},
        {"a live account", guarded, true, true, "LIVE", std::unexpected(blocked("LIVE"))},
        {"no paper flag", guarded, true, true, "UNSAID", std::unexpected(blocked("UNSAID"))},
        {"the first of two with one id decides", guarded, true, true, "TWICE",
         std::unexpected(blocked("TWICE"))},
        {"an id nobody has", guarded, true, true, "NOBODY", std::unexpected(blocked("NOBODY"))},
        {"ids compare exactly", guarded, true, true, "paper", std::unexpected(blocked("paper"))},
        {"before the first connect", guarded, false, false, "PAPER",
         std::unexpected(blocked("PAPER"))},
        {"no configuration guards too", std::nullopt, true, true, "LIVE",
         std::unexpected(blocked("LIVE"))},
        {"after a disconnect, a paper account", guarded, true, false, "PAPER", not_connected},
        {"live allowed, disconnected", open, false, false, "LIVE", not_connected},
        {"live allowed: a live account", open, true, true, "LIVE", passed},
        {"live allowed: the broker decides on an unknown id", open, true, true, "NOBODY", passed},
    };
    for (const Case& c : cases) {
        test::SessionHarness harness(c.config);
        auto broker = std::make_shared<test::FakeBroker>();
        if (c.state_installed) {
            harness.gui->state.set(state_listing_accounts());
        }
        if (c.broker_installed) {
            test::install_broker(*harness.gui, broker);
        }
        EXPECT_EQ(switch_account(harness.context("switch_account"), c.target), c.answer) << c.what;
        const std::size_t switched = c.answer && c.broker_installed ? 1 : 0;
        EXPECT_EQ(broker->count("switch_account"), switched) << c.what;
        if (!c.answer) {
            EXPECT_TRUE(harness.page.events().empty()) << c.what;
        }
    }
}

class SwitchAccountTest : public ::testing::Test {
  protected:
    SwitchAccountTest() {
        harness_.gui->config.set(config_allowing_live(false));
        test::install_session(*harness_.gui, broker_, state_listing_accounts());
    }

    commands::CommandResult switch_to(const std::string& id) {
        return switch_account(harness_.context("switch_account"), id);
    }

    test::SessionHarness harness_;
    std::shared_ptr<test::FakeBroker> broker_ = std::make_shared<test::FakeBroker>();
};

TEST_F(SwitchAccountTest, ASwitchIsAnnouncedThenRefreshedWithoutMovingTheStatesAccount) {
    broker_->answer_orders({rec::order("O1")});
    EXPECT_EQ(switch_to("PAPER"), commands::null_result());
    EXPECT_EQ(broker_->calls_to("switch_account"),
              (std::vector<test::BrokerCall>{{"switch_account", {"PAPER"}}}));
    EXPECT_EQ(broker_->count("get_orders"), 1u);
    const auto events = harness_.page.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (test::RecordedEvent{
                             "connection-status",
                             R"({"connected":true,"account":"PAPER","status":"Connected"})"}));
    EXPECT_EQ(events[1].name, "state-update");
    // The refresh applied its lists under the state's own current account.
    EXPECT_EQ(harness_.gui->state.get()->orders, std::vector{rec::order("O1")});
    EXPECT_EQ(harness_.gui->state.get()->current_account_id(), "PAPER");
}

TEST_F(SwitchAccountTest, ARefusedOrDyingSwitchChangesNothingAndRefreshesNothing) {
    broker_->on_switch_account = [](std::string_view) -> Result<void> {
        return std::unexpected(Error::http("HTTP 403 from /api/accounts/switch: no"));
    };
    EXPECT_EQ(switch_to("PAPER"),
              std::unexpected(std::string(
                  "Switch failed: HTTP error: HTTP 403 from /api/accounts/switch: no")));
    broker_->throw_on("switch_account", "socket exploded");
    EXPECT_EQ(switch_to("PAPER"),
              std::unexpected(std::string("Task join error: task panicked: socket exploded")));
    EXPECT_EQ(broker_->count("get_positions"), 0u);
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_EQ(harness_.gui->state.get(), state_listing_accounts());
}

class SwitchAccountDebugLines : public SwitchAccountTest {
  protected:
    void SetUp() override {
        if (!debug_enabled()) {
            GTEST_SKIP() << "needs VELMORA_DEBUG";
        }
    }
    std::vector<std::string> switch_lines() const { return lines_.lines_starting("[gui-switch]"); }
    test_support::StderrCapture lines_;
};

TEST_F(SwitchAccountDebugLines, EachStepOfASwitchIsOneLine) {
    ASSERT_EQ(switch_to("PAPER"), commands::null_result());
    broker_->on_switch_account = [](std::string_view) -> Result<void> {
        return std::unexpected(Error::http("refused"));
    };
    ASSERT_FALSE(switch_to("PAPER"));
    ASSERT_FALSE(switch_to("LIVE"));
    const std::vector<std::string> expected = {
        "[gui-switch] switch_account called: target=PAPER",
        "[gui-switch] calling handle.switch_account...",
        "[gui-switch] switch succeeded",
        "[gui-switch] emitting connection-status for account=PAPER",
        "[gui-switch] switch_account called: target=PAPER",
        "[gui-switch] calling handle.switch_account...",
        "[gui-switch] switch failed: HTTP error: refused",
        "[gui-switch] switch_account called: target=LIVE",
    };
    EXPECT_EQ(switch_lines(), expected);
}

}  // namespace
}  // namespace velmora::gui::session
