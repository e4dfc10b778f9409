/*
 * Looks through the names of the process's own threads in /proc for an order-log writer, and polls
 * until none is left.
 */
#include "support/session_harness.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "support/eventually.hpp"

namespace velmora::test {
namespace {

bool an_order_log_thread_runs() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ends during the walk has no readable comm and is passed over.
        if (std::getline(comm, name) && name == "order-logger") {
            return true;
        }
    }
    return false;
}

}  // namespace

bool wait_for_order_logs_to_end() {
    return eventually([] { return !an_order_log_thread_runs(); });
}

}  // namespace velmora::test
