// The body of the order log's writer thread: opens the database, then takes the lists from the
// channel, writes them and retries what the database refused, until the logger shuts it down.
// Only the "order-logger" thread runs it.
#pragma once

#include <filesystem>

#include "order_log/log_channel.hpp"
#include "order_log/order_logger.hpp"

namespace velmora::gui {

// Returns when the writer is done: after its shutdown with nothing left to write, or once it has
// kept what it holds in the backlog file at the close's request. Every outcome goes to standard
// error.
void serve_order_log(const std::filesystem::path& path, LogChannel& channel,
                     const OrderLogTimings& timings, const OrderLogLimits& limits,
                     const OrderLogWatcher& watcher);

}  // namespace velmora::gui
