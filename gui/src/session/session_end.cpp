#include "session/session_end.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "runtime/task.hpp"
#include "session/page_events.hpp"

namespace velmora::gui::session {
namespace {

// The broker's own disconnect as a blocking job; a job that dies is ignored without a word.
void disconnect_broker(std::shared_ptr<BrokerHandle> handle) {
    if (handle) {
        (void)runtime::call_catching([&] { handle->disconnect(); });
    }
}

}  // namespace

void end_replaced_session(ReplacedSession replaced) {
    replaced.stop.end(SessionEnd::replaced);
    disconnect_broker(std::move(replaced.handle));
}

void retire_order_log(GuiState& gui, std::optional<OrderLogger> logger) {
    if (!logger) {
        return;
    }
    logger->shutdown();
    std::vector<OrderLogger> ended;  // released after the lock is
    gui.retired_order_logs.with([&](std::vector<OrderLogger>& retired) {
        // Those whose writers have ended have nothing left for the close to wait for.
        const auto done =
            std::ranges::partition(retired, [](const OrderLogger& each) { return !each.ended(); });
        ended.assign(std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
        retired.erase(done.begin(), done.end());
        retired.push_back(std::move(*logger));
    });
}

void disconnect(GuiState& gui, const shell::AppHandle& app) {
    // Under the lock, so a connect that checks the token it began under either sees it stopped
    // or has already put its own in place, which is then the one stopped; the handle taken with
    // it is that session's.
    std::shared_ptr<BrokerHandle> handle = gui.session.with([](SessionSlot& session) {
        session.stop.end(SessionEnd::disconnected);
        return session.handle;
    });
    gui.connected.set(false);
    // The handle stays installed while the broker disconnects.
    disconnect_broker(handle);
    // Only this session's: a connect that went live meanwhile keeps its own.
    gui.session.with([&](SessionSlot& session) {
        if (session.handle == handle) {
            session.handle = nullptr;
        }
    });
    retire_order_log(gui, gui.order_logger.exchange(std::nullopt));
    emit_connection_status(app, ConnectionStatusPayload::disconnected());
}

void drain_order_log(GuiState& gui, std::chrono::milliseconds bound) {
    // All told first, so that they write side by side; then waited for one at a time, oldest
    // first, so that each keeps what it could not write in turn.
    std::vector<OrderLogger> logs = gui.retired_order_logs.exchange({});
    if (std::optional<OrderLogger> current = gui.order_logger.exchange(std::nullopt)) {
        logs.push_back(std::move(*current));
    }
    for (const OrderLogger& log : logs) {
        log.shutdown();
    }
    for (const OrderLogger& log : logs) {
        (void)log.shutdown_and_wait(bound);
    }
}

void close_window(GuiState& gui, const shell::AppHandle& app,
                  std::chrono::milliseconds drain_bound) {
    drain_order_log(gui, drain_bound);
    app.close_window();
}

}  // namespace velmora::gui::session
