// The built application ended by a signal: a logout or a service manager (SIGTERM), Ctrl+C in
// its terminal (SIGINT) or that terminal closed (SIGHUP) close the window as its close button
// does, so the order log's rows are written or kept for the next start; a second signal ends the
// process at once. The application runs as a child process on the test's X server, connected to
// the loopback TWS gateway by the page's own key, its order log held up by a lock on orders.db.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "order_log/order_logger.hpp"
#include "setup.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"
#include "support/sqlite_rows.hpp"
#include "support/temp_home.hpp"
#include "support/x_windows.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;
namespace msg = velmora::testing::tws_messages;

constexpr int kWorkingOrders = 3;
constexpr auto kGenerous = 60s;  // against hangs only

// The signals the process catches, from /proc: a set bit is a handler installed.
std::uint64_t caught_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

bool catches(pid_t pid, int signal) {
    return (caught_signals(pid) >> (signal - 1) & 1) != 0;
}

class ClosingSignals : public ::testing::TestWithParam<int> {
  protected:
    ClosingSignals() {
        velmora::testing::FakeTwsOptions options;
        options.accounts = "DU1";
        gateway_.emplace(options);
        std::vector<velmora::testing::TwsFields> orders;
        for (int i = 1; i <= kWorkingOrders; ++i) {
            orders.push_back(msg::open_order({.order_id = i, .account = "DU1"}));
        }
        gateway_->set_open_orders(std::move(orders));
        EXPECT_TRUE(
            test_support::ibkr_config({.address = gateway_->address()}).save(home_.config_path()));
        // The table is there from an earlier run; this one's writer meets the lock at its
        // first write.
        EXPECT_TRUE(OrderLogger::start(orders_db())->shutdown_and_wait(kGenerous));
        lock_.emplace(orders_db());
    }

    std::filesystem::path orders_db() const { return home_.path() / ".config/velmora/orders.db"; }
    std::filesystem::path backlog_file() const { return orders_db().string() + "-backlog"; }

    // Starts the application and connects it with the page's "c" key, pressed until the gateway
    // sees the connection (the first press may only dismiss the start-up splash, or come before
    // the page listens); then waits until the order log has met the lock with the orders.
    std::unique_ptr<test::ChildProcess> start_connected() {
        auto app = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{test::velmora_gui_path()},
            test::EnvironmentChanges{{"HOME", home_.path().string()}});
        const auto connected = [&] { return gateway_->connections() > 0; };
        const auto give_up = std::chrono::steady_clock::now() + kGenerous;
        while (!connected() && !app->wait(0ms) && std::chrono::steady_clock::now() < give_up) {
            (void)press_key_in_window(window_title(), "c");
            (void)test::eventually(connected, 1s);
        }
        EXPECT_TRUE(connected()) << app->standard_error();
        EXPECT_TRUE(test::eventually(
            [&] { return app->standard_error().contains("[order-logger] write failed"); },
            kGenerous))
            << app->standard_error();
        return app;
    }

    std::int64_t rows_written() const {
        return std::get<std::int64_t>(
            test::query(orders_db(), "SELECT count(*) FROM orders").at(0).at(0));
    }

    velmora::testing::TempHome home_;
    std::optional<velmora::testing::FakeTwsGateway> gateway_;
    std::optional<test::WriteLockHolder> lock_;
};

TEST_P(ClosingSignals, ASignalClosesTheWindowAndTheQueuedRowsAreKeptForTheNextStart) {
    const int signal = GetParam();
    std::unique_ptr<test::ChildProcess> app = start_connected();
    ASSERT_EQ(rows_written(), 0);

    ASSERT_EQ(::kill(app->pid(), signal), 0);
    EXPECT_EQ(app->wait(kGenerous), 0) << app->standard_error();
    const std::string told = app->standard_error();
    EXPECT_TRUE(told.contains("[app] SIG" + std::string(sigabbrev_np(signal)) +
                              " received: closing the window; a second signal ends at once\n"))
        << told;
    EXPECT_TRUE(told.contains("[order-logger] " + std::to_string(kWorkingOrders) +
                              " rows not written by the close kept in " + backlog_file().string() +
                              ", written at the next start\n"))
        << told;

    // The next start, with the lock gone, writes them.
    lock_.reset();
    ASSERT_TRUE(OrderLogger::start(orders_db())->shutdown_and_wait(kGenerous));
    EXPECT_EQ(rows_written(), kWorkingOrders);
    EXPECT_FALSE(std::filesystem::exists(backlog_file()));
}

TEST_P(ClosingSignals, ASecondSignalEndsTheProcessAtOnce) {
    const int signal = GetParam();
    std::unique_ptr<test::ChildProcess> app = start_connected();
    ASSERT_TRUE(catches(app->pid(), signal));

    ASSERT_EQ(::kill(app->pid(), signal), 0);
    // The line comes once the signals are back to their default action, while the close waits
    // for the order log behind the lock.
    ASSERT_TRUE(test::eventually(
        [&] { return app->standard_error().contains("a second signal ends at once"); }, kGenerous))
        << app->standard_error();
    for (const int each : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_FALSE(catches(app->pid(), each)) << sigabbrev_np(each);
    }
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait(kGenerous), 128 + SIGTERM) << app->standard_error();
    EXPECT_FALSE(app->standard_error().contains("rows not written by the close"));
}

INSTANTIATE_TEST_SUITE_P(EachSignal, ClosingSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                             return std::string("SIG") + sigabbrev_np(param_info.param);
                         });

}  // namespace
}  // namespace velmora::gui::testing
