// Ending a session: disconnect stops the pump, lets the broker go and shuts the order log down
// while the state stays for the page; close_window writes what the order log holds before the
// window closes.
#include "session/session_end.hpp"

#include <gtest/gtest.h>

#include "commands/session_commands.hpp"
#include "json/writer.hpp"
#include "session/connect.hpp"
#include "session/get_state.hpp"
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

TEST_F(SessionEndTest, CloseWindowWithoutASessionJustCloses) {
    EXPECT_EQ(close_window(harness_.context("close_window")), commands::null_result());
    EXPECT_EQ(harness_.page.close_requests(), 1u);
}

}  // namespace
}  // namespace velmora::gui::session
