// switch_account: the live-account guard before anything else, the broker's answer, and after a
// switch the new account announced before the refresh's state update.
#include "session/switch_account.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

#include "commands/session_commands.hpp"
#include "debug.hpp"
#include "session/connect.hpp"
#include "session/payloads.hpp"
#include "support/eventually.hpp"
#include "support/fake_broker.hpp"
#include "support/held_answer.hpp"
#include "support/records.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

// The session is driven through its page commands, as the page drives it.
using commands::switch_account;

namespace rec = test_support;

// An empty optional leaves the account without a paper flag, a third case beside paper and live
// that the guard has to decide.
Account account_with(std::string id, std::optional<bool> paper_money) {
    Account account = rec::account(std::move(id));
    account.paper_money = paper_money;
    return account;
}

// Each entry serves a guard case. TWICE is listed live first and paper second, so a lookup that
// stops at the first match blocks it, while one that accepts a later paper match would let it
// through. Swapping the two would turn that case round.
AppState state_listing_accounts() {
    AppState state;
    state.current_account = account_with("PAPER", true);
    state.accounts = {account_with("PAPER", true), account_with("LIVE", false),
                      account_with("UNSAID", std::nullopt), account_with("TWICE", false),
                      account_with("TWICE", true)};
    return state;
}

// The guard's refusal is compared as a whole string, so a change to its wording has to be made
// here as well.
std::string blocked(std::string_view id) {
    return "Blocked: " + std::string(id) +
           " is a live account (enable Allow Live Accounts in config)";
}

// The two configurations built here differ in allow_live alone, so a different answer between them
// can be put down to the guard.
config::Config config_allowing_live(bool allow_live) {
    config::Config config;
    config.broker.base_url = "https://demo.example";
    config.account.allow_live = allow_live;
    return config;
}

// Each row gets its own harness and broker, so neither events nor call counts carry over from one
// row to the next.
TEST(SwitchAccount, TheGuardLetsOnlyListedPaperAccountsThroughUnlessLiveIsAllowed) {
    struct Case {
        std::string what;
        // Without a value the harness is built with no configuration, which must guard just as
        // allow_live set to false does.
        std::optional<config::Config> config;
        // State and broker are installed separately because the guard reads the listed accounts
        // while the call needs the broker. State without broker is what a disconnect leaves
        // behind.
        bool state_installed;
        bool broker_installed;
        std::string target;
        commands::CommandResult answer;
    };
    const std::optional<config::Config> guarded = config_allowing_live(false);
    const std::optional<config::Config> open = config_allowing_live(true);
    const commands::CommandResult passed = commands::null_result();
    // This answer shows that the guard let the id through and the lack of a broker stopped it.
    // PAPER with the state present and no broker gets it, while PAPER without a state is still
    // blocked.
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
        // The broker exists even in rows that do not install it, so its call count can be read in
        // every row.
        auto broker = std::make_shared<test::FakeBroker>();
        if (c.state_installed) {
            harness.gui->state.set(state_listing_accounts());
        }
        if (c.broker_installed) {
            test::install_broker(*harness.gui, broker);
        }
        EXPECT_EQ(switch_account(harness.context("switch_account"), c.target), c.answer) << c.what;
        // A refusal must come before the broker is asked: LIVE under the guard expects 0 calls,
        // LIVE with live accounts allowed expects 1.
        const std::size_t switched = c.answer && c.broker_installed ? 1 : 0;
        EXPECT_EQ(broker->count("switch_account"), switched) << c.what;
        // A refused switch is reported through its answer alone. Rows that pass do send events,
        // which the fixture tests below look at.
        if (!c.answer) {
            EXPECT_TRUE(harness.page.events().empty()) << c.what;
        }
    }
}

// Starts each test with a session on PAPER and the guard on, as if a connect had already gone
// through.
class SwitchAccountTest : public ::testing::Test {
  protected:
    // Both members are initialized before this body runs, so the broker is there to install.
    // Installing the session directly, not through the connect command, leaves the page's event
    // list empty, and tests can count events from zero.
    SwitchAccountTest() {
        harness_.gui->config.set(config_allowing_live(false));
        test::install_session(*harness_.gui, broker_, state_listing_accounts());
    }

    commands::CommandResult switch_to(const std::string& id) {
        return switch_account(harness_.context("switch_account"), id);
    }

    test::SessionHarness harness_;
    // Shared with the installed session, so a test can go on scripting the broker and reading its
    // calls after the session has it.
    std::shared_ptr<test::FakeBroker> broker_ = std::make_shared<test::FakeBroker>();
};

TEST_F(SwitchAccountTest, ASwitchIsAnnouncedThenRefreshedWithoutMovingTheStatesAccount) {
    // The refresh after the switch fetches this order, and finding it in the state below proves
    // that the fetched list was applied.
    broker_->answer_orders({rec::order("O1")});
    EXPECT_EQ(switch_to("PAPER"), commands::null_result());
    EXPECT_EQ(broker_->calls_to("switch_account"),
              (std::vector<test::BrokerCall>{{"switch_account", {"PAPER"}}}));
    EXPECT_EQ(broker_->count("get_orders"), 1u);
    const auto events = harness_.page.events();
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (test::RecordedEvent{
                             "connection-status",
                             R"({"connected":true,"account":"PAPER","status":"Connected"})"}));
    EXPECT_EQ(events[1].name, "state-update");
    // The refresh applied its lists under the state's own current account.
    EXPECT_EQ(harness_.gui->state.get()->orders, std::vector{rec::order("O1")});
    EXPECT_EQ(harness_.gui->state.get()->current_account_id(), "PAPER");
}

// Covers both ways a switch can fail, an error returned by the broker and an exception thrown from
// it. Neither may leave an event, a fetch or a changed state.
TEST_F(SwitchAccountTest, ARefusedOrDyingSwitchChangesNothingAndRefreshesNothing) {
    // The text is built up in layers: Error::http puts "HTTP error: " before the message, and the
    // command puts "Switch failed: " before that.
    broker_->on_switch_account = [](std::string_view) -> Result<void> {
        return std::unexpected(Error::http("HTTP 403 from /api/accounts/switch: no"));
    };
    EXPECT_EQ(switch_to("PAPER"),
              std::unexpected(std::string(
                  "Switch failed: HTTP error: HTTP 403 from /api/accounts/switch: no")));
    // The handler set above is still in place, and the expected answer shows that the throw takes
    // precedence. The exception must come back as an error answer, not escape from the command.
    broker_->throw_on("switch_account", "socket exploded");
    EXPECT_EQ(switch_to("PAPER"),
              std::unexpected(std::string("Task join error: task panicked: socket exploded")));
    // No positions were fetched after either failure, which shows that no refresh ran.
    EXPECT_EQ(broker_->count("get_positions"), 0u);
    EXPECT_TRUE(harness_.page.events().empty());
    // Comparing the whole state, not just the account, also catches a list that was emptied or a
    // state that was cleared.
    EXPECT_EQ(harness_.gui->state.get(), state_listing_accounts());
}

// Holds the broker in the middle of a switch, ends the session meanwhile, then lets the broker
// succeed. The late success belongs to a session that is gone and must be dropped.
TEST_F(SwitchAccountTest, ASwitchWhoseSessionEndedMeanwhileNeitherAnnouncesNorApplies) {
    // How the session ends while the broker is still switching.
    enum class Ended { Disconnected, Replaced };
    // Both ends are needed: after a disconnect there is no session at all, but after a replacement
    // there is a live one, so asking whether some session is connected would not be enough.
    for (const Ended how : {Ended::Disconnected, Ended::Replaced}) {
        SCOPED_TRACE(how == Ended::Disconnected ? "disconnected" : "replaced");
        // Declared before the harness, so it is destroyed after it.
        const testing::TempHome home;
        test::SessionHarness harness(config_allowing_live(false));
        auto broker = std::make_shared<test::FakeBroker>();
        test::install_session(*harness.gui, broker, state_listing_accounts());
        test::HeldAnswer held;
        // Blocks the switching thread until release() and then reports success, so any refusal
        // that follows comes from the ended session and not from the broker.
        broker->on_switch_account = [&](std::string_view) -> Result<void> {
            held.hold();
            return {};
        };
        // The two brokers' orders have different ids, so a list applied from the wrong one would
        // show in the state.
        broker->answer_orders({rec::order("old-broker")});
        commands::CommandResult answer;
        // The switch needs a thread of its own because it blocks in the handler. It writes to
        // answer by reference, so answer must be declared first and read only after the join.
        std::jthread switching(
            [&] { answer = switch_account(harness.context("switch_account"), "PAPER"); });
        // The session may end only once the broker is inside the call. Ended earlier, the switch
        // would find no broker and answer "Not connected" without testing anything late.
        ASSERT_TRUE(held.wait_held());

        test::FakeSession next;
        next.broker->answer_orders({rec::order("new-broker")});
        if (how == Ended::Disconnected) {
            // This has to return while the broker is still held, since the release comes later on
            // this same thread. A disconnect that waited for the switch would hang here.
            ASSERT_EQ(commands::disconnect(harness.context("disconnect")), commands::null_result());
        } else {
            // The opener hands over the prepared session whatever the configuration says.
            // Connecting without a disconnect first is what makes this a replacement.
            const session::ConnectSetup setup{[&](const config::Config&) -> Result<BrokerSession> {
                                                  return next.take(state_listing_accounts());
                                              },
                                              session::PumpTimings{std::chrono::milliseconds(50)}};
            ASSERT_EQ(commands::connect(harness.context("connect"), setup),
                      commands::null_result());
        }
        // Taken after the session ended, because disconnecting and connecting send events of their
        // own. What counts is that nothing is added once the broker is released.
        const std::vector<test::RecordedEvent> before_release = harness.page.events();
        const std::optional<AppState> state_before_release = harness.gui->state.get();
        held.release();
        switching.join();

        // Expected after a replacement too: a session is connected by then, but not the one this
        // switch was started on.
        EXPECT_EQ(answer, std::unexpected(std::string("Not connected")));
        // Nothing more reached the page or the state: no "Connected" for a session that is gone,
        // no list from its broker.
        EXPECT_EQ(harness.page.events(), before_release);
        EXPECT_EQ(harness.gui->state.get(), state_before_release);
        EXPECT_EQ(broker->count("get_orders"), 0u);
        // The late switch must not touch the flag: it stays true for the new session and false
        // after the disconnect.
        EXPECT_EQ(harness.gui->connected.get(), how == Ended::Replaced);
        (void)commands::disconnect(harness.context("disconnect"));
        // The order logs end on their own time after a disconnect, so they are waited for before
        // the temporary home goes out of scope.
        EXPECT_TRUE(test::wait_for_order_logs_to_end());
    }
}

// The broker's answer to a switch comes back just as a disconnect begins: the two threads are let
// go together, over and over. However they interleave, the last connection status the page hears
// is the disconnect's, never a "Connected" of the session that ended.
TEST(SwitchAccountRace, ASwitchAnsweredAsADisconnectBeginsNeverHasTheLastWord) {
    const std::string disconnected =
        json::to_json_text(session::ConnectionStatusPayload::disconnected());
    // One run would pass by luck whichever way the threads fall, so the race is repeated, and the
    // misses are counted so that a failure shows how often it happens.
    constexpr int kRuns = 3000;
    int connected_last = 0;
    for (int run = 0; run < kRuns; ++run) {
        test::SessionHarness harness(config_allowing_live(false));
        auto broker = std::make_shared<test::FakeBroker>();
        test::install_session(*harness.gui, broker, state_listing_accounts());
        // One arrival comes from the broker's handler and one from the disconnecting thread. A
        // latch opens only once, hence a new one in each run. The target must pass the guard, or
        // the handler is not reached and the other thread waits forever.
        std::latch together(2);
        broker->on_switch_account = [&](std::string_view) -> Result<void> {
            together.arrive_and_wait();
            return {};
        };
        {
            // Both threads join at the end of this block, so the statuses below are read when
            // neither can add another.
            std::jthread switching(
                [&] { (void)switch_account(harness.context("switch_account"), "PAPER"); });
            std::jthread disconnecting([&] {
                together.arrive_and_wait();
                (void)commands::disconnect(harness.context("disconnect"));
            });
        }
        const std::vector<std::string> statuses = harness.page.payloads("connection-status");
        // An empty list counts as a miss too, because the disconnect must have announced itself.
        if (statuses.empty() || statuses.back() != disconnected) {
            ++connected_last;
        }
    }
    EXPECT_EQ(connected_last, 0) << "runs of " << kRuns << " that ended on \"Connected\"";
}

// A broker that, like the Interactive Brokers handle, pushes AccountSwitched into its stream as
// it switches, and fetches the lists of the account it is on: each order and position named
// after that account, each order carrying it.
struct SwitchingBroker {
    // The handlers capture this, so the object must stay where it was built for as long as the
    // session can call them.
    explicit SwitchingBroker(std::string first_account) : account(std::move(first_account)) {
        session.broker->on_switch_account = [this](std::string_view id) -> Result<void> {
            {
                // The account changes before the event is sent, so a fetch set off by the event
                // already gets the new account's lists. The lock ends with the inner block and is
                // not held during the send.
                const std::lock_guard lock(mutex);
                account = std::string(id);
            }
            (void)session.stream.probe->send(broker_event::AccountSwitched{std::string(id)});
            return {};
        };
        // The account is read when the fetch happens, not when the handler is set: on PAPER2 the
        // position is named "PAPER2-p".
        session.broker->on_get_positions =
            [this]() -> Result<std::optional<std::vector<Position>>> {
            return std::vector{rec::position(current() + "-p")};
        };
        session.broker->on_get_orders = [this]() -> Result<std::optional<std::vector<Order>>> {
            Order order = rec::order(current() + "-o");
            order.account = current();
            return std::vector{order};
        };
    }
    // Returns a copy made under the lock, since a switch may change the account on another thread
    // while a fetch reads it.
    std::string current() {
        const std::lock_guard lock(mutex);
        return account;
    }

    test::FakeSession session;
    std::mutex mutex;
    std::string account;
};

// A switch reaches the state by two routes, the pump applying AccountSwitched and the refresh
// applying the lists it fetched. Whichever comes first, lists fetched for one account must not end
// up under the other.
TEST(SwitchAccountLoop, EveryRefreshFilesItsListsUnderTheAccountItFetchedFor) {
    const testing::TempHome home;
    const test_support::StderrCapture quiet;  // the order log's own lines
    test::SessionHarness harness(config_allowing_live(false));
    SwitchingBroker broker("PAPER");
    AppState state;
    state.current_account = account_with("PAPER", true);
    // Both accounts are paper, so the guard passes switches in either direction.
    state.accounts = {account_with("PAPER", true), account_with("PAPER2", true)};
    const session::ConnectSetup setup{
        [&](const config::Config&) -> Result<BrokerSession> { return broker.session.take(state); },
        session::PumpTimings{std::chrono::milliseconds(50)}};
    ASSERT_EQ(commands::connect(harness.context("connect"), setup), commands::null_result());

    constexpr int kSwitches = 400;
    int misfiled = 0;
    for (int i = 0; i < kSwitches; ++i) {
        // The session starts on PAPER and the first target is PAPER2, so every round is a real
        // change of account.
        const std::string target = i % 2 == 0 ? "PAPER2" : "PAPER";
        ASSERT_EQ(switch_account(harness.context("switch_account"), target),
                  commands::null_result());
        // The pump has applied the broker's AccountSwitched; the refresh has returned.
        ASSERT_TRUE(test::eventually(
            [&] { return harness.gui->state.get()->current_account_id() == target; }));
        // One copy of the state serves both comparisons, so orders and positions are judged at the
        // same moment.
        const AppState now = harness.gui->state.get().value();
        Order expected_order = rec::order(target + "-o");
        expected_order.account = target;
        if (now.orders != std::vector{expected_order} ||
            now.positions != std::vector{rec::position(target + "-p")}) {
            // A round counts once even if both lists are wrong, so the total is a number of
            // switches.
            ++misfiled;
        }
    }
    EXPECT_EQ(misfiled, 0) << "of " << kSwitches << " switches";

    (void)commands::disconnect(harness.context("disconnect"));
    // The rows can be judged only after the logs have finished writing them.
    ASSERT_TRUE(test::wait_for_order_logs_to_end());
    // In SQLite || joins text and binds tighter than !=. A row for PAPER2 with order "PAPER2-o" is
    // left out, while one with "PAPER-o" is returned as wrong.
    const std::vector<test::Row> wrong_rows =
        test::query(home.path() / ".config/velmora/orders.db",
                    "SELECT account_id, order_id FROM orders WHERE order_id != account_id || '-o'");
    EXPECT_TRUE(wrong_rows.empty()) << wrong_rows.size() << " rows under another account";
}

// Capturing starts after the base fixture has installed the session, because the base is
// constructed before lines_.
class SwitchAccountDebugLines : public SwitchAccountTest {
  protected:
    void SetUp() override {
        // The lines are written only with debugging on. Skipping in SetUp also keeps the test body
        // from running.
        if (!debug_enabled()) {
            GTEST_SKIP() << "needs VELMORA_DEBUG";
        }
    }
    std::vector<std::string> switch_lines() const { return lines_.lines_starting("[gui-switch]"); }
    test_support::StderrCapture lines_;
};

// Runs the three outcomes in turn, a success, a refusal by the broker and a block by the guard,
// and compares all their lines in order.
TEST_F(SwitchAccountDebugLines, EachStepOfASwitchIsOneLine) {
    ASSERT_EQ(switch_to("PAPER"), commands::null_result());
    broker_->on_switch_account = [](std::string_view) -> Result<void> {
        return std::unexpected(Error::http("refused"));
    };
    ASSERT_FALSE(switch_to("PAPER"));
    // The guard stops this one before the broker, so it adds its opening line and no "calling
    // handle" line.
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
