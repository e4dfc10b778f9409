// The refresh step: what the broker fetched replaces the current account's lists and goes to
// the order log, a list the broker does not fetch changes nothing, every failure is one
// "[refresh]" line, and the whole state goes to the page.
#include "session/refresh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "commands/session_commands.hpp"
#include "json/writer.hpp"
#include "session/connect.hpp"
#include "session/history_window.hpp"
#include "session/session_end.hpp"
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
using commands::refresh;

using namespace std::chrono_literals;
namespace rec = test_support;

Result<std::optional<std::vector<Position>>> positions_answer(std::vector<Position> list) {
    return list;
}
Result<std::optional<std::vector<Order>>> orders_answer(std::vector<Order> list) {
    return list;
}

const Error kDown = Error::http("HTTP 503 from /api/positions: down");

class RefreshTest : public ::testing::Test {
  protected:
    RefreshTest() {
        state_.current_account = rec::account("A1");
        state_.accounts = {rec::account("A1"), rec::account("A2")};
        state_.positions = {rec::position("old-position")};
        state_.orders = {rec::order("old-order")};
        test::install_session(*harness_.gui, broker_, state_);
    }

    void start_order_log() {
        harness_.gui->order_logger.set(OrderLogger::start(db_path()).value());
    }
    std::filesystem::path db_path() const { return dir_.path() / "orders.db"; }
    // The order log's rows as (account_id, order_id), once the writer has written what it got.
    std::vector<test::Row> logged_rows() {
        if (auto logger = harness_.gui->order_logger.exchange(std::nullopt)) {
            EXPECT_TRUE(logger->shutdown_and_wait(10s));
        }
        return test::query(db_path(), "SELECT account_id, order_id FROM orders ORDER BY id");
    }

    std::vector<std::string> refresh_lines() const { return stderr_.lines_starting("[refresh]"); }

    AppState state() const { return harness_.gui->state.get().value(); }
    std::string state_update_of(const AppState& state) const {
        return R"({"state":)" + json::to_json_text(state) + "}";
    }

    testing::TempDir dir_;
    test_support::StderrCapture stderr_;
    test::SessionHarness harness_;
    std::shared_ptr<test::FakeBroker> broker_ = std::make_shared<test::FakeBroker>();
    AppState state_;
};

TEST_F(RefreshTest, FetchedListsReplaceTheCurrentAccountsAndTheOrdersAreLogged) {
    start_order_log();
    broker_->answer_positions({rec::position("P9")});
    broker_->answer_orders({rec::order("O1"), rec::order("O2")});
    const auto before = std::chrono::system_clock::now();
    do_refresh(harness_.page.app(), *harness_.gui);
    const auto after = std::chrono::system_clock::now();

    EXPECT_EQ(state().positions, std::vector{rec::position("P9")});
    EXPECT_EQ(state().orders, (std::vector{rec::order("O1"), rec::order("O2")}));
    EXPECT_EQ(harness_.page.payloads("state-update"), std::vector{state_update_of(state())});
    const std::vector<test::Row> expected_rows = {{std::string("A1"), std::string("O1")},
                                                  {std::string("A1"), std::string("O2")}};
    EXPECT_EQ(logged_rows(), expected_rows);
    EXPECT_TRUE(refresh_lines().empty());

    // The history window from New York midnight to the moment of the call.
    const auto history = broker_->calls_to("request_order_history");
    ASSERT_EQ(history.size(), 1u);
    const std::int64_t from = std::stoll(history[0].args.at(0));
    const std::int64_t to = std::stoll(history[0].args.at(1));
    EXPECT_GE(to, history_window(before).to);
    EXPECT_LE(to, history_window(after).to);
    EXPECT_EQ(
        from,
        history_window(std::chrono::system_clock::time_point(std::chrono::milliseconds(to))).from);
    const std::vector<std::string> order = {"get_positions", "get_orders", "request_order_history"};
    std::vector<std::string> called;
    for (const test::BrokerCall& call : broker_->calls()) {
        called.push_back(call.operation);
    }
    EXPECT_EQ(called, order);
}

TEST_F(RefreshTest, ListsTheBrokerDoesNotFetchLeaveTheTablesAsTheyAre) {
    start_order_log();  // the fake keeps the contract's defaults: not supported
    do_refresh(harness_.page.app(), *harness_.gui);
    EXPECT_EQ(state(), state_);
    EXPECT_EQ(harness_.page.payloads("state-update"), std::vector{state_update_of(state_)});
    EXPECT_TRUE(logged_rows().empty());
    EXPECT_TRUE(refresh_lines().empty());
}

TEST_F(RefreshTest, EmptyListsTheBrokerFetchedEmptyTheTablesAndLogNothing) {
    start_order_log();
    broker_->answer_positions({});
    broker_->answer_orders({});
    do_refresh(harness_.page.app(), *harness_.gui);
    EXPECT_TRUE(state().positions.empty());
    EXPECT_TRUE(state().orders.empty());
    EXPECT_TRUE(logged_rows().empty());
}

TEST_F(RefreshTest, EachFailedCallCostsOnlyItsOwnPartAndIsOneLine) {
    struct Case {
        std::string what;
        bool positions_fail;
        bool orders_fail;
        bool history_fails;
        std::vector<std::string> lines;
    };
    const std::string positions_line =
        "[refresh] get_positions failed: HTTP error: HTTP 503 from /api/positions: down";
    const std::string orders_line =
        "[refresh] get_orders failed: HTTP error: HTTP 503 from /api/positions: down";
    const std::string history_line =
        "[refresh] request_order_history failed: HTTP error: HTTP 503 from /api/positions: down";
    const Case cases[] = {
        {"positions fail", true, false, false, {positions_line}},
        {"orders fail", false, true, false, {orders_line}},
        {"both fail", true, true, false, {positions_line, orders_line}},
        {"history fails", false, false, true, {history_line}},
    };
    for (const Case& c : cases) {
        const test_support::StderrCapture lines;
        test::SessionHarness harness;
        auto broker = std::make_shared<test::FakeBroker>();
        test::install_session(*harness.gui, broker, state_);
        broker->on_get_positions = [&]() -> Result<std::optional<std::vector<Position>>> {
            if (c.positions_fail) {
                return std::unexpected(kDown);
            }
            return positions_answer({rec::position("P9")});
        };
        broker->on_get_orders = [&]() -> Result<std::optional<std::vector<Order>>> {
            if (c.orders_fail) {
                return std::unexpected(kDown);
            }
            return orders_answer({rec::order("O9")});
        };
        broker->on_request_order_history = [&](std::int64_t, std::int64_t) -> Result<void> {
            if (c.history_fails) {
                return std::unexpected(kDown);
            }
            return {};
        };
        do_refresh(harness.page.app(), *harness.gui);

        AppState expected = state_;
        if (!c.positions_fail) {
            expected.positions = {rec::position("P9")};
        }
        if (!c.orders_fail) {
            expected.orders = {rec::order("O9")};
        }
        EXPECT_EQ(harness.gui->state.get(), expected) << c.what;
        // Sent also when nothing could be fetched.
        EXPECT_EQ(harness.page.payloads("state-update"), std::vector{state_update_of(expected)})
            << c.what;
        EXPECT_EQ(lines.lines(), c.lines) << c.what;
    }
}

TEST_F(RefreshTest, TheCommandFailsWhenNoListCouldBeFetched) {
    broker_->on_get_positions = []() -> Result<std::optional<std::vector<Position>>> {
        return std::unexpected(kDown);
    };
    broker_->on_get_orders = []() -> Result<std::optional<std::vector<Order>>> {
        return std::unexpected(Error::config("Failed to fetch open orders: closed"));
    };
    EXPECT_EQ(
        refresh(harness_.context("refresh")),
        commands::CommandResult(std::unexpect, "HTTP error: HTTP 503 from /api/positions: down"));
    // One list fetched is a refresh.
    broker_->answer_orders({rec::order("O1")});
    EXPECT_EQ(refresh(harness_.context("refresh")), commands::null_result());
}

TEST_F(RefreshTest, AJobThatDiesIsOneLineAndSendsNothing) {
    broker_->answer_orders({rec::order("O1")});
    broker_->throw_on("get_orders", "broker exploded");
    do_refresh(harness_.page.app(), *harness_.gui);
    EXPECT_EQ(refresh_lines(), std::vector<std::string>{
                                   "[refresh] task join error: task panicked: broker exploded"});
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_EQ(state(), state_);
}

TEST_F(RefreshTest, WithoutACurrentAccountTheListsGoUnderTheEmptyId) {
    start_order_log();
    AppState no_account;
    harness_.gui->state.set(no_account);
    broker_->answer_orders({rec::order("O1")});
    do_refresh(harness_.page.app(), *harness_.gui);
    EXPECT_EQ(state().orders, std::vector{rec::order("O1")});
    const std::vector<test::Row> expected_rows = {{std::string(""), std::string("O1")}};
    EXPECT_EQ(logged_rows(), expected_rows);
}

TEST_F(RefreshTest, WithoutAnOrderLogTheOrdersAreStillApplied) {
    broker_->answer_orders({rec::order("O1")});
    do_refresh(harness_.page.app(), *harness_.gui);
    EXPECT_EQ(state().orders, std::vector{rec::order("O1")});
}

TEST_F(RefreshTest, WithoutABrokerNothingHappensAndTheCommandStillSucceeds) {
    test::install_broker(*harness_.gui, nullptr);
    EXPECT_EQ(refresh(harness_.context("refresh")), commands::null_result());
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_TRUE(stderr_.lines().empty());
    EXPECT_EQ(state(), state_);
}

TEST_F(RefreshTest, WithABrokerButNoStateNothingIsAppliedOrSent) {
    harness_.gui->state.set(std::nullopt);
    broker_->answer_orders({rec::order("O1")});
    do_refresh(harness_.page.app(), *harness_.gui);
    EXPECT_EQ(harness_.gui->state.get(), std::nullopt);
    EXPECT_TRUE(harness_.page.events().empty());
}

// A live session: connected through the connect command, so the pump applies what the fake
// stream pushes while a refresh waits on the broker.
class LiveRefreshTest : public ::testing::Test {
  protected:
    LiveRefreshTest() {
        config::Config config;
        config.broker.base_url = "https://demo.example";
        harness_.gui->config.set(config);
    }
    ~LiveRefreshTest() override {
        (void)commands::disconnect(harness_.context("disconnect"));
        EXPECT_TRUE(test::wait_for_order_logs_to_end());
    }

    void connect() {
        AppState state;
        state.current_account = rec::account("A1");
        state.accounts = {rec::account("A1"), rec::account("A2")};
        const ConnectSetup setup{
            [&](const config::Config&) -> Result<BrokerSession> { return session_.take(state); },
            PumpTimings{50ms}};
        ASSERT_EQ(commands::connect(harness_.context("connect"), setup), commands::null_result());
        ASSERT_TRUE(session_.stream.probe->wait_started());
    }

    std::vector<test::Row> logged(std::string_view columns) {
        drain_order_log(*harness_.gui, 10s);
        return test::query(home_.path() / ".config/velmora/orders.db",
                           "SELECT " + std::string(columns) + " FROM orders ORDER BY id");
    }

    testing::TempHome home_;
    test_support::StderrCapture stderr_;
    test::SessionHarness harness_;
    test::FakeSession session_;
};

TEST_F(LiveRefreshTest, AListPushedWhileTheRefreshFetchedIsNewerAndIsKept) {
    // Which lists the broker pushes while the refresh's fetch is under way; the fetched list of
    // that kind is older and must not overwrite it, the other kind still lands.
    struct Case {
        std::string what;
        bool push_positions;
        bool push_orders;
        bool push_other_account;  // the pushes are another account's: nothing fetched is older
    };
    const Case cases[] = {
        {"orders pushed", false, true, false},
        {"positions pushed", true, false, false},
        {"both pushed", true, true, false},
        {"another account's lists pushed", true, true, true},
    };
    connect();
    int markers = 0;
    std::atomic<test::HeldAnswer*> held = nullptr;
    session_.broker->on_get_positions = [&]() -> Result<std::optional<std::vector<Position>>> {
        return std::vector{rec::position("fetched-p")};
    };
    session_.broker->on_get_orders = [&]() -> Result<std::optional<std::vector<Order>>> {
        if (test::HeldAnswer* hold = held.load()) {
            hold->hold();
        }
        return std::vector{rec::order("O1", "", "AAPL", "WORKING")};
    };
    auto row = [](std::string account, std::string status) {
        return test::Row{std::move(account), std::move(status)};
    };
    std::vector<test::Row> expected_rows;  // the connect's refresh fetched no lists
    // The log writes an order again only when it changed since its last row (every list here
    // holds the one order O1).
    auto expect_logged = [&](test::Row logged_row) {
        if (expected_rows.empty() || expected_rows.back() != logged_row) {
            expected_rows.push_back(std::move(logged_row));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A known starting point: the fetched lists, as a refresh with no push leaves them.
        ASSERT_EQ(refresh(harness_.context("refresh")), commands::null_result());
        expect_logged(row("A1", "WORKING"));
        test::HeldAnswer hold;
        held = &hold;
        std::jthread refreshing([&] { (void)refresh(harness_.context("refresh")); });
        ASSERT_TRUE(hold.wait_held());
        const std::string account = c.push_other_account ? "A2" : "A1";
        if (c.push_positions) {
            ASSERT_TRUE(session_.stream.probe->send(
                broker_event::Positions{account, {rec::position("pushed-p")}}));
        }
        if (c.push_orders) {
            ASSERT_TRUE(session_.stream.probe->send(
                broker_event::Orders{account, {rec::order("O1", "", "AAPL", "FILLED")}}));
        }
        // The pump takes events in order: once a quote sent after the pushes shows, it has
        // applied them.
        const std::string marker = "SYNC" + std::to_string(++markers);
        ASSERT_TRUE(
            session_.stream.probe->send(broker_event::PriceUpdate{rec::quote(marker, 1.0)}));
        ASSERT_TRUE(
            test::eventually([&] { return harness_.gui->state.get()->prices.contains(marker); }));
        hold.release();
        refreshing.join();
        held = nullptr;

        const AppState now = harness_.gui->state.get().value();
        const bool positions_kept = c.push_positions && !c.push_other_account;
        const bool orders_kept = c.push_orders && !c.push_other_account;
        if (c.push_orders) {
            expect_logged(row(account, "FILLED"));  // the pump logs every push
        }
        if (!orders_kept) {
            expect_logged(row("A1", "WORKING"));
        }
        EXPECT_EQ(now.positions,
                  std::vector{rec::position(positions_kept ? "pushed-p" : "fetched-p")});
        EXPECT_EQ(now.orders,
                  std::vector{rec::order("O1", "", "AAPL", orders_kept ? "FILLED" : "WORKING")});
    }
    // The log holds each list that was applied, in order, and no dropped one: no WORKING row
    // follows the fill it would have overwritten.
    EXPECT_EQ(logged("account_id, status"), expected_rows);
}

TEST_F(LiveRefreshTest, APushRacingARefreshIsLoggedInTheOrderTheStateTookTheLists) {
    // Long lists make the copy into the log slow, so the push's log and apply stand far apart if
    // they are two steps; one order changes from run to run, the others are logged once.
    constexpr int kRuns = 300;
    constexpr int kOrders = 3000;
    const auto list_of_run = [](int run, const char* racing_status) {
        std::vector<Order> orders;
        orders.reserve(kOrders);
        for (int i = 1; i < kOrders; ++i) {
            orders.push_back(rec::order("steady-" + std::to_string(i), "", "AAPL", "WORKING"));
        }
        Order racing = rec::order("racing", "", "AAPL", racing_status);
        racing.filled_quantity = run;
        orders.push_back(std::move(racing));
        return orders;
    };
    connect();
    std::atomic<int> run = 0;
    session_.broker->on_get_orders = [&]() -> Result<std::optional<std::vector<Order>>> {
        // Pushed while the fetch is under way: the pump applies the fill as the refresh comes
        // back with the older list.
        EXPECT_TRUE(
            session_.stream.probe->send(broker_event::Orders{"A1", list_of_run(run, "FILLED")}));
        return list_of_run(run, "WORKING");
    };
    const auto racing_order_filled = [&](int expected_run) {
        const AppState now = harness_.gui->state.get().value();
        return std::ranges::any_of(now.orders, [&](const Order& order) {
            return order.order_id == "racing" && order.status == "FILLED" &&
                   order.filled_quantity == expected_run;
        });
    };
    for (int r = 1; r <= kRuns; ++r) {
        run = r;
        ASSERT_EQ(refresh(harness_.context("refresh")), commands::null_result());
        ASSERT_TRUE(test::eventually([&] { return racing_order_filled(r); })) << "run " << r;
    }

    drain_order_log(*harness_.gui, 10s);
    const auto rows = test::query(home_.path() / ".config/velmora/orders.db",
                                  "SELECT status, filled_quantity FROM orders "
                                  "WHERE order_id = 'racing' ORDER BY id");
    int older_after_newer = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const bool same_run = rows[i][1] == rows[i - 1][1];
        if (same_run && rows[i - 1][0] == test::Cell(std::string("FILLED")) &&
            rows[i][0] == test::Cell(std::string("WORKING"))) {
            ++older_after_newer;
        }
    }
    EXPECT_EQ(older_after_newer, 0) << "of " << kRuns << " runs";
    // The last state the state took is the last row.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), (test::Row{std::string("FILLED"), static_cast<double>(kRuns)}));
}

}  // namespace
}  // namespace velmora::gui::session
