// The connect command: its failures in the order it meets them, the session installed and
// announced before the order log, the refresh and then the pump start, and a second connect
// ending the session it replaces.
#include "session/connect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/session_commands.hpp"
#include "json/writer.hpp"
#include "session/get_state.hpp"
#include "session/refresh.hpp"
#include "session/session_end.hpp"
#include "support/eventually.hpp"
#include "support/fake_broker.hpp"
#include "support/held_answer.hpp"
#include "support/ibkr_session.hpp"
#include "support/records.hpp"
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

using namespace std::chrono_literals;
namespace rec = test_support;

constexpr PumpTimings kShortWait{50ms};
const std::string kShuttingDown = "[order-logger] shutting down";

config::Config demo_config() {
    config::Config config;
    config.broker.base_url = "https://demo.example";
    return config;
}

AppState initial_state(std::optional<std::string> current = "A1") {
    AppState state;
    if (current) {
        state.current_account = rec::account(*current);
    }
    state.accounts = {rec::account("A1"), rec::account("A2")};
    state.positions = {rec::position("P1")};
    state.connected = true;
    state.status = "Connected";
    return state;
}

std::string state_update_of(const AppState& state) {
    return R"({"state":)" + json::to_json_text(state) + "}";
}

class ConnectTest : public ::testing::Test {
  protected:
    ~ConnectTest() override {
        // Ends whatever session a test left running, so that neither its pump nor its order
        // log outlives the test and its folder.
        (void)disconnect(harness_.context("disconnect"));
        EXPECT_TRUE(test::wait_for_order_logs_to_end());
    }

    // A connect whose broker hands out `session` with `state`.
    ConnectSetup setup_for(test::FakeSession& session, AppState state) {
        return {[this, &session, state](const config::Config& config) -> Result<BrokerSession> {
                    configs_seen_.push_back(config);
                    return session.take(state);
                },
                kShortWait};
    }

    commands::CommandResult run_connect(const ConnectSetup& setup) {
        return connect(harness_.context("connect"), setup);
    }

    std::filesystem::path db_path() const { return home_.path() / ".config/velmora/orders.db"; }

    // Waits until `count` order logs have opened the database and then shut down, each saying so
    // on its own thread; only then is what they were given on disk and none still reaches for
    // the folder.
    bool wait_for_logs_started_and_ended(std::size_t count) const {
        const std::string started = "[order-logger] started, db=" + db_path().string();
        return test::eventually([&] {
            const std::vector<std::string> lines = stderr_.lines();
            return std::ranges::count(lines, started) == static_cast<std::ptrdiff_t>(count) &&
                   std::ranges::count(lines, kShuttingDown) == static_cast<std::ptrdiff_t>(count);
        });
    }

    testing::TempHome home_;
    test_support::StderrCapture stderr_;
    test::SessionHarness harness_{demo_config()};
    test::FakeSession first_;
    std::vector<config::Config> configs_seen_;
};

TEST_F(ConnectTest, WithoutAConfigurationNothingIsTriedOrSent) {
    test::SessionHarness unconfigured;
    bool tried = false;
    const ConnectSetup setup{[&](const config::Config&) -> Result<BrokerSession> {
        tried = true;
        return std::unexpected(Error::login("unreachable"));
    }};
    EXPECT_EQ(connect(unconfigured.context("connect"), setup),
              std::unexpected(std::string("No config loaded. Press Escape to configure.")));
    EXPECT_FALSE(tried);
    EXPECT_TRUE(unconfigured.page.events().empty());
}

TEST_F(ConnectTest, ABrokerThatFailsOrDiesChangesNothing) {
    struct Case {
        BrokerConnector connector;
        std::string answer;
    };
    const Case cases[] = {
        {[](const config::Config&) -> Result<BrokerSession> {
             return std::unexpected(Error::login("bad password"));
         },
         "Connection failed: login failed: bad password"},
        {[](const config::Config&) -> Result<BrokerSession> {
             return std::unexpected(Error::live_account_guard("L1", false));
         },
         "Connection failed: live account guard: account L1 is not a paper account "
         "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts."},
        {[](const config::Config&) -> Result<BrokerSession> {
             throw std::runtime_error("login exploded");
         },
         "Task join error: task panicked: login exploded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_connect({c.connector}), std::unexpected(c.answer));
        EXPECT_EQ(get_state(harness_.context("get_state")).value(),
                  R"({"connected":false,"account":null,"state":null})");
        EXPECT_TRUE(harness_.page.events().empty()) << c.answer;
        EXPECT_EQ(harness_.gui->broker_handle(), nullptr);
    }
}

TEST_F(ConnectTest, AnnouncesTheSessionRefreshesItThenStartsThePump) {
    // The refresh's broker calls come before the stream starts.
    bool stream_started_at_refresh = true;
    first_.broker->on_get_orders = [&]() -> Result<std::optional<std::vector<Order>>> {
        stream_started_at_refresh = first_.stream.probe->started();
        return std::vector{rec::order("O1")};
    };
    EXPECT_EQ(run_connect(setup_for(first_, initial_state())), commands::null_result());
    EXPECT_FALSE(stream_started_at_refresh);
    EXPECT_EQ(configs_seen_.back(), demo_config());

    AppState refreshed = initial_state();
    refreshed.orders = {rec::order("O1")};
    const std::vector<test::RecordedEvent> expected = {
        {"connection-status", R"({"connected":true,"account":"A1","status":"Connected"})"},
        {"state-update", state_update_of(initial_state())},
        {"state-update", state_update_of(refreshed)},
    };
    // All of it before the command answered.
    EXPECT_EQ(harness_.page.events(), expected);
    EXPECT_TRUE(harness_.gui->connected.get());
    EXPECT_FALSE(harness_.gui->session.get().stop.stopped());
    EXPECT_EQ(harness_.gui->broker_handle(), first_.broker);
    EXPECT_EQ(harness_.gui->state.get(), refreshed);

    // The pump is live: a pushed change reaches the state and the page.
    ASSERT_TRUE(first_.stream.probe->wait_started());
    ASSERT_TRUE(first_.stream.probe->send(broker_event::Orders{"A1", {rec::order("O2")}}));
    ASSERT_TRUE(harness_.page.wait_for_events(4));
    EXPECT_EQ(harness_.gui->state.get()->orders, std::vector{rec::order("O2")});

    // The order log sits beside the configuration file and got both lists.
    drain_order_log(*harness_.gui);
    const std::vector<test::Row> rows = {{std::string("A1"), std::string("O1")},
                                         {std::string("A1"), std::string("O2")}};
    EXPECT_EQ(test::query(db_path(), "SELECT account_id, order_id FROM orders ORDER BY id"), rows);
}

TEST_F(ConnectTest, AStateWithoutACurrentAccountIsAnnouncedWithANullAccount) {
    EXPECT_EQ(run_connect(setup_for(first_, initial_state(std::nullopt))), commands::null_result());
    EXPECT_EQ(
        harness_.page.payloads("connection-status"),
        std::vector<std::string>{R"({"connected":true,"account":null,"status":"Connected"})"});
}

TEST_F(ConnectTest, WithoutAHomeTheSessionStaysInstalledButIsNeitherRefreshedNorLive) {
    const testing::ScopedEnvironment no_home("HOME", std::nullopt);
    EXPECT_EQ(run_connect(setup_for(first_, initial_state())),
              std::unexpected(std::string(
                  "Failed to determine DB path: config error: Cannot determine home directory")));
    EXPECT_EQ(harness_.page.names(),
              (std::vector<std::string>{"connection-status", "state-update"}));
    EXPECT_TRUE(harness_.gui->connected.get());
    EXPECT_EQ(harness_.gui->state.get(), initial_state());
    EXPECT_EQ(harness_.gui->broker_handle(), first_.broker);
    EXPECT_TRUE(first_.broker->calls().empty());  // no refresh
    EXPECT_FALSE(first_.stream.probe->started());
}

TEST_F(ConnectTest, ASecondConnectEndsTheSessionItReplaces) {
    ASSERT_EQ(run_connect(setup_for(first_, initial_state("A1"))), commands::null_result());
    ASSERT_TRUE(first_.stream.probe->wait_started());
    ASSERT_TRUE(stderr_.wait_for_line("[order-logger] started, db=" + db_path().string()));

    test::FakeSession second;
    second.broker->answer_orders({rec::order("second")});
    ASSERT_EQ(run_connect(setup_for(second, initial_state("A2"))), commands::null_result());

    // The first broker was disconnected, its pump let go of its stream, its log was shut down.
    EXPECT_EQ(first_.broker->count("disconnect"), 1u);
    EXPECT_TRUE(first_.stream.probe->wait_pump_gone());
    EXPECT_TRUE(stderr_.wait_for_line(kShuttingDown));
    // The new session is the one installed, live, and not shown as disconnected.
    EXPECT_EQ(harness_.gui->broker_handle(), second.broker);
    EXPECT_EQ(harness_.gui->state.get()->current_account_id(), "A2");
    EXPECT_EQ(harness_.gui->state.get()->orders, std::vector{rec::order("second")});
    EXPECT_TRUE(harness_.gui->connected.get());
    ASSERT_TRUE(second.stream.probe->wait_started());
    EXPECT_TRUE(second.stream.probe->pump_listening());
    // The first pump let go of its channel as its very last act (wait_pump_gone above), and
    // the page hears of a session synchronously: whatever the first pump would say, it said.
    first_.stream.probe->close();
    for (const std::string& status : harness_.page.payloads("connection-status")) {
        EXPECT_NE(status.find(R"("connected":true)"), std::string::npos) << status;
    }
}

TEST_F(ConnectTest, AConnectAfterADisconnectRunsOnAFreshStopToken) {
    ASSERT_EQ(run_connect(setup_for(first_, initial_state())), commands::null_result());
    ASSERT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    EXPECT_TRUE(harness_.gui->session.get().stop.stopped());

    test::FakeSession second;
    ASSERT_EQ(run_connect(setup_for(second, initial_state())), commands::null_result());
    EXPECT_FALSE(harness_.gui->session.get().stop.stopped());
    ASSERT_TRUE(second.stream.probe->wait_started());
    ASSERT_TRUE(second.stream.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)}));
    EXPECT_TRUE(
        test::eventually([&] { return harness_.gui->state.get()->prices.contains("AAPL"); }));
}

bool mentions(const std::vector<std::string>& payloads, std::string_view text) {
    return std::ranges::any_of(
        payloads, [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

TEST_F(ConnectTest, ARefreshHeldAcrossADisconnectAndANewConnectChangesNothingOfTheNewSession) {
    // The first session's second refresh (the command's, after the connect's own) is held in
    // the broker until the next session is live.
    test::HeldAnswer held;
    int orders_asked = 0;
    first_.broker->on_get_positions = [] {
        return Result<std::optional<std::vector<Position>>>(std::vector{rec::position("stale")});
    };
    first_.broker->on_get_orders = [&]() -> Result<std::optional<std::vector<Order>>> {
        if (++orders_asked == 2) {
            held.hold();
        }
        return std::vector{rec::order("stale")};
    };
    ASSERT_EQ(run_connect(setup_for(first_, initial_state("A1"))), commands::null_result());
    std::jthread slow_refresh([&] { (void)refresh(harness_.context("refresh")); });
    ASSERT_TRUE(held.wait_held());

    ASSERT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    test::FakeSession second;
    second.broker->answer_positions({rec::position("fresh")});
    second.broker->answer_orders({rec::order("fresh")});
    const commands::CommandResult reconnected = run_connect(setup_for(second, initial_state("A2")));
    const std::size_t events_before_release = harness_.page.events().size();
    held.release();
    slow_refresh.join();
    ASSERT_EQ(reconnected, commands::null_result());

    // The new session's state, page and order log are as its own connect left them.
    const AppState now = harness_.gui->state.get().value();
    EXPECT_EQ(now.current_account_id(), "A2");
    EXPECT_EQ(now.positions, std::vector{rec::position("fresh")});
    EXPECT_EQ(now.orders, std::vector{rec::order("fresh")});
    EXPECT_EQ(harness_.page.events().size(), events_before_release);
    EXPECT_TRUE(harness_.gui->connected.get());
    drain_order_log(*harness_.gui);
    ASSERT_TRUE(wait_for_logs_started_and_ended(2));
    // The old session's log may write after the new one: only the rows count, not their order.
    const std::vector<test::Row> rows = {{std::string("A1"), std::string("stale")},
                                         {std::string("A2"), std::string("fresh")}};
    EXPECT_EQ(test::query(db_path(),
                          "SELECT account_id, order_id FROM orders ORDER BY account_id, order_id"),
              rows);
}

TEST_F(ConnectTest, AConnectDisconnectedWhileItRunsIsCancelledAndNeverGoesLive) {
    // Where the disconnect comes: during the broker's login, or during the connect's refresh.
    enum class HeldIn { Login, Refresh };
    std::size_t logs_started = 0;
    for (const HeldIn where : {HeldIn::Login, HeldIn::Refresh}) {
        SCOPED_TRACE(where == HeldIn::Login ? "login" : "refresh");
        test::SessionHarness harness(demo_config());
        test::FakeSession session;
        test::HeldAnswer held;
        session.broker->on_get_orders = [&]() -> Result<std::optional<std::vector<Order>>> {
            if (where == HeldIn::Refresh) {
                held.hold();
            }
            return std::vector{rec::order("unseen")};
        };
        const ConnectSetup setup{[&](const config::Config&) -> Result<BrokerSession> {
                                     if (where == HeldIn::Login) {
                                         held.hold();
                                     }
                                     return session.take(initial_state("A1"));
                                 },
                                 kShortWait};
        commands::CommandResult answer;
        std::jthread connecting([&] { answer = connect(harness.context("connect"), setup); });
        ASSERT_TRUE(held.wait_held());
        ASSERT_EQ(disconnect(harness.context("disconnect")), commands::null_result());
        held.release();
        connecting.join();

        EXPECT_EQ(answer, std::unexpected(std::string(kConnectCancelled)));
        EXPECT_FALSE(session.stream.probe->started());
        EXPECT_GE(session.broker->count("disconnect"), 1u);
        EXPECT_EQ(harness.gui->broker_handle(), nullptr);
        EXPECT_FALSE(harness.gui->connected.get());
        EXPECT_FALSE(harness.gui->order_logger.with(
            [](const std::optional<OrderLogger>& logger) { return logger.has_value(); }));
        EXPECT_EQ(harness.page.payloads("connection-status").back(),
                  R"({"connected":false,"account":null,"status":"Disconnected"})");
        EXPECT_FALSE(mentions(harness.page.payloads("state-update"), "unseen"));
        logs_started += where == HeldIn::Refresh ? 1 : 0;  // started before the disconnect
        EXPECT_TRUE(wait_for_logs_started_and_ended(logs_started));

        // The next connect is not held back by the one cancelled.
        test::FakeSession next;
        EXPECT_EQ(connect(harness.context("connect"), setup_for(next, initial_state("A2"))),
                  commands::null_result());
        EXPECT_TRUE(next.stream.probe->wait_started());
        (void)disconnect(harness.context("disconnect"));
        EXPECT_TRUE(wait_for_logs_started_and_ended(++logs_started));
    }
}

TEST_F(ConnectTest, OfTwoOverlappingConnectsTheOneReplacedSaysSo) {
    // The first connect's login is held while a second connect goes live.
    test::HeldAnswer held;
    const ConnectSetup slow{[&](const config::Config&) -> Result<BrokerSession> {
                                held.hold();
                                return first_.take(initial_state("A1"));
                            },
                            kShortWait};
    commands::CommandResult first_answer;
    std::jthread first([&] { first_answer = run_connect(slow); });
    ASSERT_TRUE(held.wait_held());
    test::FakeSession second;
    ASSERT_EQ(run_connect(setup_for(second, initial_state("A2"))), commands::null_result());
    held.release();
    first.join();

    EXPECT_EQ(first_answer,
              std::unexpected(std::string("Connection cancelled: replaced by another connect")));
    EXPECT_FALSE(first_.stream.probe->started());
    EXPECT_EQ(first_.broker->count("disconnect"), 1u);
    EXPECT_EQ(harness_.gui->state.get()->current_account_id(), "A2");
    EXPECT_TRUE(harness_.gui->connected.get());
}

TEST_F(ConnectTest, ARefreshDuringAReplacementNeverPairsTheNewSessionWithTheOldBroker) {
    // Told when a refresh asks either broker for its positions.
    std::mutex asked_mutex;
    std::condition_variable asked_changed;
    bool asked = false;
    auto note_asked = [&] {
        const std::lock_guard lock(asked_mutex);
        asked = true;
        asked_changed.notify_all();
    };
    // Once the replacement has begun, the first broker's answer is held until the test lets it
    // go: by then the second session is live.
    test::HeldAnswer stale_answer;
    std::atomic<bool> replacing = false;
    first_.broker->on_get_positions = [&]() -> Result<std::optional<std::vector<Position>>> {
        if (replacing) {
            note_asked();
            stale_answer.hold();
        }
        return std::vector{rec::position("stale")};
    };
    first_.broker->answer_orders({rec::order("stale")});
    ASSERT_EQ(run_connect(setup_for(first_, initial_state("A1"))), commands::null_result());

    test::FakeSession second;
    second.broker->on_get_positions = [&]() -> Result<std::optional<std::vector<Position>>> {
        note_asked();
        return std::vector{rec::position("fresh")};
    };
    second.broker->answer_orders({rec::order("fresh")});
    // The moment the first session's token is stopped, on the replacing connect's own thread in
    // the middle of its replacement, a refresh starts and takes the session's broker.
    std::jthread refreshing;
    const std::stop_callback on_replaced(harness_.gui->session_token(), [&] {
        replacing = true;
        refreshing = std::jthread([&] { do_refresh(harness_.page.app(), *harness_.gui); });
        std::unique_lock lock(asked_mutex);
        asked_changed.wait(lock, [&] { return asked; });
    });
    ASSERT_EQ(run_connect(setup_for(second, initial_state("A2"))), commands::null_result());
    stale_answer.release();
    refreshing.join();

    const AppState now = harness_.gui->state.get().value();
    EXPECT_EQ(now.positions, std::vector{rec::position("fresh")});
    EXPECT_EQ(now.orders, std::vector{rec::order("fresh")});
}

TEST(ConfiguredBroker, InteractiveBrokersConnectsToTheConfiguredGateway) {
    config::Config ibkr = demo_config();
    ibkr.broker.broker_type = config::BrokerType::Ibkr;
    const test_support::RefusingPort refusing;
    const std::string& address = refusing.address();
    ibkr.broker.gateway_address = address;
    const auto refused = connect_configured_broker(ibkr);
    ASSERT_FALSE(refused);
    const std::string text = refused.error().display();
    EXPECT_TRUE(text.starts_with("config error: Failed to connect to TWS/Gateway at " + address))
        << text;
}

}  // namespace
}  // namespace velmora::gui::session
