// The order log's throughput on this disk, in real SQLite files:
//  1. rows per second sustained: lists of 50 new orders sent as fast as they can be copied, timed
//     from the first send until the writer has committed the last row; also per second of the
//     writer thread's own CPU time, the figure that a loaded machine does not change;
//  2. the backlog under a day's worst burst: 100 lists a second of 50 new orders for ten seconds,
//     with the rows not yet written sampled every second and at the end;
//  3. the same burst on a disk whose every sync (fsync, fdatasync) comes a second late: the
//     process's resident memory and the rows waiting sampled every second, its peak, and the
//     rows lost at the close (neither written nor kept in the backlog file for the next start).
//
// Run: build/bench/order_log/bench_order_log [folder for the databases, default /tmp]
//      build/bench/order_log/bench_order_log [folder] slow-disk [seconds, default 10]
//      (the third alone, for as long as asked)

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "order_log/order_logger.hpp"
#include "support/slow_sync_vfs.hpp"

namespace velmora::gui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kOrdersPerList = 50;

std::vector<Order> new_orders(int list) {
    std::vector<Order> orders(kOrdersPerList);
    for (int i = 0; i < kOrdersPerList; ++i) {
        Order& order = orders[static_cast<std::size_t>(i)];
        order.order_id = std::to_string(list) + "-" + std::to_string(i);
        order.version = 1;
        order.order_chain_id = order.order_id;
        order.instrument = "AAPL";
        order.side = i % 2 == 0 ? "BUY" : "SELL";
        order.order_type = "LIMIT";
        order.status = "WORKING";
        order.final_status = false;
        order.quantity = 100.0;
        order.limit_price = 187.25 + i;
        order.filled_quantity = 0.0;
        order.tif = "DAY";
        order.issue_time = "2024-05-01T13:30:00.000Z";
        order.transaction_time = "2024-05-01T13:30:01.500Z";
    }
    return orders;
}

// Rows in the table as another connection sees them; -1 while the table is not there.
long long rows_in(const std::filesystem::path& db_path) {
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM orders", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = sqlite3_column_int64(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

// The CPU seconds (user and system) the thread named "order-logger" has used so far; 0 when
// there is none.
double writer_cpu_seconds() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "order-logger") {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised name: state is the 3rd; utime and stime the 14th, 15th.
        std::size_t at = text.rfind(')') + 2;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        std::sscanf(text.c_str() + at, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                    &utime, &stime);
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return 0.0;
}

std::filesystem::path fresh_database(const std::filesystem::path& folder, const char* name) {
    const std::filesystem::path path = folder / name;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path.string() + suffix);
    }
    return path;
}

OrderLogger started_logger(const std::filesystem::path& db_path, OrderLogLimits limits = {}) {
    OrderLogger logger = std::move(OrderLogger::start(db_path, {}, limits).value());
    while (rows_in(db_path) < 0) {
        std::this_thread::sleep_for(1ms);  // the writer's set-up is not part of the figure
    }
    return logger;
}

void sustained_rows(const std::filesystem::path& folder, int run) {
    constexpr int kLists = 4000;  // 200,000 rows
    const auto db_path = fresh_database(folder, "bench-sustained.db");
    // Sent faster than any disk writes them: the queue's bound must not cut the flood short.
    OrderLogLimits room_for_all;
    room_for_all.backlog.rows = 2 * kLists * kOrdersPerList;
    OrderLogger logger = started_logger(db_path, room_for_all);
    std::vector<std::vector<Order>> lists;
    for (int list = 0; list < kLists; ++list) {
        lists.push_back(new_orders(list));
    }
    const double cpu_before = writer_cpu_seconds();
    const auto start = Clock::now();
    for (const auto& list : lists) {
        logger.log_orders("D1", list);
    }
    // The writer ends with its last row; its CPU time is read just before that, after the sends.
    double cpu = 0.0;
    while (rows_in(db_path) < static_cast<long long>(kLists) * kOrdersPerList) {
        cpu = writer_cpu_seconds() - cpu_before;
        std::this_thread::sleep_for(1ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ended = logger.shutdown_and_wait(10s);
    const long long rows = rows_in(db_path);
    std::printf(
        "sustained run %d: %lld rows in %.3f s = %.0f rows/s; writer CPU %.3f s = %.0f "
        "rows per CPU second%s\n",
        run, rows, seconds, static_cast<double>(rows) / seconds, cpu,
        static_cast<double>(rows) / cpu, ended ? "" : " (writer had not ended)");
}

void burst_backlog(const std::filesystem::path& folder) {
    constexpr int kListsPerSecond = 100;
    constexpr int kSeconds = 10;
    const auto db_path = fresh_database(folder, "bench-burst.db");
    OrderLogger logger = started_logger(db_path);
    const auto start = Clock::now();
    long long sent = 0;
    std::printf("burst of %d lists/s of %d orders; rows not yet written:", kListsPerSecond,
                kOrdersPerList);
    for (int list = 0; list < kListsPerSecond * kSeconds; ++list) {
        std::this_thread::sleep_until(start + list * (1000ms / kListsPerSecond));
        logger.log_orders("D1", new_orders(list));
        sent += kOrdersPerList;
        if ((list + 1) % kListsPerSecond == 0) {  // one sample a second: the backlog's trend
            std::printf(" %lld", sent - rows_in(db_path));
            std::fflush(stdout);
        }
    }
    const long long backlog = sent - rows_in(db_path);
    const auto close_start = Clock::now();
    const bool ended = logger.shutdown_and_wait();
    const double close_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - close_start).count();
    std::printf(
        "\nburst: %lld rows sent, backlog after %d s: %lld rows; close took %.1f ms, "
        "%lld rows written%s\n",
        sent, kSeconds, backlog, close_ms, rows_in(db_path),
        ended ? "" : " (writer had not ended)");
}

// The process's resident memory now and at its peak, in MB, from /proc/self/status.
std::pair<double, double> resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double now = 0.0;
    double peak = 0.0;
    while (std::getline(status, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %llu kB", &kb) == 1) {
            now = static_cast<double>(kb) / 1024.0;
        } else if (std::sscanf(line.c_str(), "VmHWM: %llu kB", &kb) == 1) {
            peak = static_cast<double>(kb) / 1024.0;
        }
    }
    return {now, peak};
}

long long lines_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    long long lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
    }
    return lines;
}

void slow_disk_burst(const std::filesystem::path& folder, int seconds) {
    constexpr int kListsPerSecond = 100;
    const auto db_path = fresh_database(folder, "bench-slow-disk.db");
    const std::filesystem::path backlog_file = db_path.string() + "-backlog";
    std::filesystem::remove(backlog_file);
    const test::SlowSyncVfs slow_disk(1000ms);
    OrderLogger logger = started_logger(db_path);
    const auto start = Clock::now();
    long long sent = 0;
    std::size_t most_waiting = 0;
    std::printf(
        "slow disk (every sync 1 s late), %d lists/s of %d orders; each second: "
        "resident MB / rows waiting:",
        kListsPerSecond, kOrdersPerList);
    for (int list = 0; list < kListsPerSecond * seconds; ++list) {
        std::this_thread::sleep_until(start + list * (1000ms / kListsPerSecond));
        logger.log_orders("D1", new_orders(list));
        sent += kOrdersPerList;
        most_waiting = std::max(most_waiting, logger.rows_waiting());
        if ((list + 1) % kListsPerSecond == 0) {
            std::printf(" %.1f/%zu", resident_mb().first, logger.rows_waiting());
            std::fflush(stdout);
        }
    }
    const auto close_start = Clock::now();
    const bool ended = logger.shutdown_and_wait();
    const double close_s = std::chrono::duration<double>(Clock::now() - close_start).count();
    const long long written = rows_in(db_path);
    const long long kept = lines_in(backlog_file);
    std::printf(
        "\nslow disk: %lld rows sent, at most %zu waiting, peak resident %.1f MB; close took "
        "%.1f s: %lld written, %lld kept for the next start, %lld lost%s\n",
        sent, most_waiting, resident_mb().second, close_s, written, kept, sent - written - kept,
        ended ? "" : " (close stopped waiting)");
}

}  // namespace
}  // namespace velmora::gui

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp";
    // Alone in its process, so that its peak memory is its own.
    if (argc > 2 && std::string_view(argv[2]) == "slow-disk") {
        velmora::gui::slow_disk_burst(folder, argc > 3 ? std::atoi(argv[3]) : 10);
        return 0;
    }
    for (int run = 1; run <= 3; ++run) {
        velmora::gui::sustained_rows(folder, run);
    }
    velmora::gui::burst_backlog(folder);
    return 0;
}
