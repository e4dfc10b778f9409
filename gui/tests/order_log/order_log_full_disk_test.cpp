// The order log on a full disk, played by a file-size limit on the process: no file may grow past
// a few kilobytes, so every write of the database fails as it would with the disk full. The rows
// of that time stay queued and are written once space returns; one line tells of the failure and
// one of the recovery, however many lists and retries there were in between.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "order_log/order_logger.hpp"
#include "support/eventually.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui {
namespace {

using namespace std::chrono_literals;

// Retries come quickly, so the test sees several of them in a short outage.
constexpr OrderLogTimings kQuickRetries{
    .busy_timeout = 20ms, .first_retry = 5ms, .longest_retry = 20ms};

// Lowers the process's file-size limit while it lives. Past the limit the kernel would end the
// process with SIGXFSZ; ignored, the write fails with EFBIG instead, as a full disk fails it.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

std::vector<Order> fills(const std::string& prefix, int count) {
    std::vector<Order> orders(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        orders[static_cast<std::size_t>(i)].order_id = prefix + std::to_string(i);
        orders[static_cast<std::size_t>(i)].version = 1;
        orders[static_cast<std::size_t>(i)].status = "FILLED";
    }
    return orders;
}

std::size_t count_matching(const std::vector<std::string>& lines, const std::regex& pattern) {
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& line) { return std::regex_match(line, pattern); }));
}

TEST(OrderLogFullDisk, RowsWaitForSpaceAndAreWrittenOnceItReturnsWithOneLineEachWay) {
    const testing::TempDir dir;
    const std::filesystem::path db_path = dir.path() / "orders.db";
    const test_support::StderrCapture lines;
    std::optional<OrderLogger> logger = OrderLogger::start(db_path, kQuickRetries).value();
    ASSERT_TRUE(lines.wait_for_line("[order-logger] started, db=" + db_path.string()));
    logger->log_orders("D1", fills("before-", 5));
    ASSERT_TRUE(test::eventually([&] {
        return test::query(db_path, "SELECT count(*) FROM orders") ==
               std::vector<test::Row>{{std::int64_t{5}}};
    }));

    constexpr int kListsWhileFull = 20;
    {
        // The capture's own file stays far below the limit; the database's files are past it.
        const FileSizeLimit full_disk(4096);
        logger->log_orders("D1", fills("first-", 5));
        ASSERT_TRUE(test::eventually([&] {
            return !lines.lines_starting("[order-logger] write failed").empty();
        })) << lines.text();
        for (int list = 0; list < kListsWhileFull; ++list) {
            logger->log_orders("D1", fills("full-" + std::to_string(list) + "-", 5));
        }
    }
    ASSERT_TRUE(test::eventually([&] {
        return !lines.lines_starting("[order-logger] writing again").empty();
    })) << lines.text();
    ASSERT_TRUE(logger->shutdown_and_wait(10s));
    logger.reset();
    EXPECT_TRUE(test::wait_for_order_logs_to_end());

    EXPECT_EQ(test::query(db_path, "SELECT count(*), count(DISTINCT order_id) FROM orders"),
              (std::vector<test::Row>{{std::int64_t{5 * (kListsWhileFull + 2)},
                                       std::int64_t{5 * (kListsWhileFull + 2)}}}));
    const std::vector<std::string> written = lines.lines();
    EXPECT_EQ(count_matching(written, std::regex(R"(\[order-logger\] write failed, .*)")), 1u)
        << lines.text();
    EXPECT_EQ(count_matching(written,
                             std::regex(R"(\[order-logger\] writing again after \d+ failed .*)")),
              1u)
        << lines.text();
    EXPECT_EQ(written.size(), 4u) << lines.text();  // started, the two above, shutting down
}

}  // namespace
}  // namespace velmora::gui
