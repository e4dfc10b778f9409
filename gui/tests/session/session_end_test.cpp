// Ending a session: disconnect stops the pump, lets the broker go and shuts the order log down
// while the state stays for the page; close_window writes what the order log holds before the
// window closes.
#include "session/session_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "commands/session_commands.hpp"
#include "json/writer.hpp"
#include "session/connect.hpp"
#include "session/get_state.hpp"
#include "support/eventually.hpp"
#include "support/fake_broker.hpp"
#include "support/records.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

// The session is driven through its page commands, as the page drives it.
using commands::close_window;
using commands::connect;
using commands::disconnect;
using commands::get_state;

using namespace std::chrono_literals;
namespace rec = test_support;

const std::string kDisconnected = R"({"connected":false,"account":null,"status":"Disconnected"})";
const std::string kShuttingDown = "[order-logger] shutting down";
const std::vector<test::RecordedEvent> kOnlyDisconnected = {{"connection-status", kDisconnected}};

AppState session_state() {
    AppState state;
    state.current_account = rec::account("A1");
    state.accounts = {rec::account("A1")};
    state.positions = {rec::position("P1")};
    return state;
}

// Lines in `file`; none when it does not exist.
std::int64_t lines_in(const std::filesystem::path& file) {
    const std::optional<std::string> text = testing::read_file(file);
    return text ? std::ranges::count(*text, '\n') : 0;
}

class SessionEndTest : public ::testing::Test {
  protected:
    SessionEndTest() {
        config::Config config;
        config.broker.base_url = "https://demo.example";
        harness_.gui->config.set(config);
    }
    // Neither a pump nor an order log outlives the test and its folder.
    ~SessionEndTest() override {
        (void)disconnect(harness_.context("disconnect"));
        EXPECT_TRUE(test::wait_for_order_logs_to_end());
    }

    // A session as connect leaves it, with its pump running.
    void connect_fake() {
        const ConnectSetup setup{
            [this](const config::Config&) { return session_.take(session_state()); },
            PumpTimings{50ms}};
        ASSERT_EQ(connect(harness_.context("connect"), setup), commands::null_result());
        ASSERT_TRUE(session_.stream.probe->wait_started());
        ASSERT_TRUE(stderr_.wait_for_line("[order-logger] started, db=" + db_path().string()));
        harness_.page.clear();
    }

    std::filesystem::path db_path() const { return home_.path() / ".config/velmora/orders.db"; }
    std::vector<test::Row> logged_order_ids() const {
        return test::query(db_path(), "SELECT order_id FROM orders ORDER BY id");
    }

    testing::TempHome home_;
    test_support::StderrCapture stderr_;
    test::SessionHarness harness_;
    test::FakeSession session_;
};

TEST_F(SessionEndTest, DisconnectWithoutASessionStillSaysDisconnected) {
    EXPECT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    EXPECT_EQ(harness_.page.events(), kOnlyDisconnected);
    EXPECT_EQ(get_state(harness_.context("get_state")).value(),
              R"({"connected":false,"account":null,"state":null})");
}

TEST_F(SessionEndTest, DisconnectEndsTheSessionButKeepsItsStateForThePage) {
    connect_fake();
    EXPECT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());

    EXPECT_EQ(session_.broker->count("disconnect"), 1u);
    EXPECT_EQ(harness_.gui->broker_handle(), nullptr);
    EXPECT_TRUE(harness_.gui->order_logger.with([](auto& logger) { return !logger; }));
    EXPECT_TRUE(stderr_.wait_for_line(kShuttingDown));
    EXPECT_TRUE(session_.stream.probe->wait_pump_gone());
    // The pump ended on its token: the only word to the page is the disconnect's own.
    EXPECT_EQ(harness_.page.events(), kOnlyDisconnected);
    EXPECT_EQ(get_state(harness_.context("get_state")).value(),
              R"({"connected":false,"account":"A1","state":)" +
                  json::to_json_text(session_state()) + "}");
}

TEST_F(SessionEndTest, ASecondDisconnectFindsNothingToEndAndSaysDisconnectedAgain) {
    connect_fake();
    ASSERT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    EXPECT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    EXPECT_EQ(session_.broker->count("disconnect"), 1u);
    EXPECT_EQ(harness_.page.payloads("connection-status"),
              (std::vector{kDisconnected, kDisconnected}));
}

TEST_F(SessionEndTest, ABrokerThatDiesWhileDisconnectingIsIgnored) {
    connect_fake();
    session_.broker->throw_on("disconnect", "socket exploded");
    EXPECT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    EXPECT_EQ(harness_.gui->broker_handle(), nullptr);
    EXPECT_EQ(harness_.page.payloads("connection-status"), std::vector{kDisconnected});
}

TEST_F(SessionEndTest, OrdersOfTheLastRefreshAreWrittenBeforeTheLogShutsDown) {
    session_.broker->answer_orders({rec::order("O1"), rec::order("O2")});
    connect_fake();
    ASSERT_EQ(disconnect(harness_.context("disconnect")), commands::null_result());
    ASSERT_TRUE(test::wait_for_order_logs_to_end());
    const std::vector<test::Row> expected = {{std::string("O1")}, {std::string("O2")}};
    EXPECT_EQ(logged_order_ids(), expected);
}

TEST_F(SessionEndTest, CloseWindowWritesWhatTheOrderLogHoldsThenClosesTheWindow) {
    connect_fake();
    std::vector<Order> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(rec::order("O" + std::to_string(i)));
    }
    harness_.gui->order_logger.with([&](auto& logger) { logger->log_orders("A1", many); });

    // A drain bound no loaded machine reaches: the rows must be written because the close waits
    // for the log, not because the log happened to be fast.
    const auto context = harness_.context("close_window");
    session::close_window(context.gui, context.app, std::chrono::minutes(10));
    // Written by the time the close returns, before the process can end.
    EXPECT_EQ(logged_order_ids().size(), many.size());
    EXPECT_EQ(harness_.page.close_requests(), 1u);
    // The broker is left alone and the page is told nothing.
    EXPECT_EQ(session_.broker->count("disconnect"), 0u);
    EXPECT_TRUE(harness_.page.events().empty());
}

TEST_F(SessionEndTest,
       EveryOrderLogTheSessionStartedIsWrittenAtTheCloseThoughTheDatabaseWasLocked) {
    enum class Retired { ByDisconnect, ByReconnect };
    for (const Retired how : {Retired::ByDisconnect, Retired::ByReconnect}) {
        SCOPED_TRACE(how == Retired::ByDisconnect ? "disconnected" : "reconnected");
        const testing::TempHome home;
        const test_support::StderrCapture lines;
        test::SessionHarness harness;
        config::Config config;
        config.broker.base_url = "https://demo.example";
        harness.gui->config.set(config);
        const std::filesystem::path db_path = home.path() / ".config/velmora/orders.db";
        test::FakeSession first;
        test::FakeSession second;
        const auto connect_to = [&](test::FakeSession& session) {
            const ConnectSetup setup{
                [&](const config::Config&) { return session.take(session_state()); },
                PumpTimings{50ms}};
            ASSERT_EQ(connect(harness.context("connect"), setup), commands::null_result());
        };
        connect_to(first);
        ASSERT_TRUE(lines.wait_for_line("[order-logger] started, db=" + db_path.string()));

        constexpr int kRows = 1000;
        std::vector<Order> switched;
        for (int i = 0; i < kRows; ++i) {
            switched.push_back(rec::order("O" + std::to_string(i)));
        }
        std::optional<test::WriteLockHolder> other_writer(std::in_place, db_path);
        harness.gui->order_logger.with([&](auto& logger) { logger->log_orders("A1", switched); });
        if (how == Retired::ByDisconnect) {
            ASSERT_EQ(disconnect(harness.context("disconnect")), commands::null_result());
        } else {
            connect_to(second);
        }
        // The lock goes once the retired writer has found it held, while the close waits.
        std::jthread unlocking([&] {
            EXPECT_TRUE(test::eventually(
                [&] { return !lines.lines_starting("[order-logger] write failed").empty(); }));
            other_writer.reset();
        });
        const auto context = harness.context("close_window");
        session::close_window(context.gui, context.app);
        // Written by the time the close returns, or kept for the next start: nothing lost.
        const std::filesystem::path backlog_file = db_path.string() + "-backlog";
        const auto written =
            std::get<std::int64_t>(test::query(db_path, "SELECT count(*) FROM orders").at(0).at(0));
        const std::int64_t kept = lines_in(backlog_file);
        EXPECT_EQ(written + kept, kRows) << lines.text();
        unlocking.join();

        (void)disconnect(harness.context("disconnect"));
        ASSERT_TRUE(test::wait_for_order_logs_to_end());
        OrderLogger next = OrderLogger::start(db_path).value();
        ASSERT_TRUE(next.shutdown_and_wait(10s));
        EXPECT_EQ(test::query(db_path, "SELECT count(DISTINCT order_id) FROM orders"),
                  (std::vector<test::Row>{{std::int64_t{kRows}}}));
    }
}

TEST_F(SessionEndTest, AnOrderLogThatCannotBeOpenedIsToldToThePageAndItsListsWaitForIt) {
    std::filesystem::create_directories(db_path());  // a folder where the database should be
    session_.broker->answer_orders({rec::order("O1")});
    const ConnectSetup setup{
        [this](const config::Config&) { return session_.take(session_state()); },
        PumpTimings{50ms}};
    ASSERT_EQ(connect(harness_.context("connect"), setup), commands::null_result());
    ASSERT_TRUE(
        test::eventually([&] { return !harness_.page.payloads("order-log-status").empty(); }));
    EXPECT_EQ(harness_.page.payloads("order-log-status").front(),
              "\"Order log: cannot open orders.db: Failed to open orders DB: " +
                  db_path().string() + ": Is a directory (os error 21)\"");

    // Once the folder is gone the log opens, says so, and writes the refresh's list it kept.
    ASSERT_TRUE(test::eventually([&] {
        std::error_code failed;
        std::filesystem::remove_all(db_path(), failed);
        return !failed;
    }));
    ASSERT_TRUE(test::eventually(
        [&] { return harness_.page.payloads("order-log-status").size() == 2; }, 20s));
    EXPECT_EQ(harness_.page.payloads("order-log-status").back(), "null");
    drain_order_log(*harness_.gui);
    EXPECT_EQ(logged_order_ids(), (std::vector<test::Row>{{std::string("O1")}}));
}

TEST_F(SessionEndTest, CloseWindowWithoutASessionJustCloses) {
    EXPECT_EQ(close_window(harness_.context("close_window")), commands::null_result());
    EXPECT_EQ(harness_.page.close_requests(), 1u);
}

}  // namespace
}  // namespace velmora::gui::session
