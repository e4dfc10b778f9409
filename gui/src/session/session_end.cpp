#include "session/session_end.hpp"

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

void shut_down(std::optional<OrderLogger> logger) {
    if (logger) {
        logger->shutdown();
    }
}

}  // namespace

void end_replaced_session(ReplacedSession replaced) {
    replaced.stop.end(SessionEnd::replaced);
    disconnect_broker(std::move(replaced.handle));
    shut_down(std::move(replaced.order_logger));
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
    shut_down(gui.order_logger.exchange(std::nullopt));
    emit_connection_status(app, ConnectionStatusPayload::disconnected());
}

void drain_order_log(GuiState& gui, std::chrono::milliseconds bound) {
    if (std::optional<OrderLogger> logger = gui.order_logger.exchange(std::nullopt)) {
        (void)logger->shutdown_and_wait(bound);
    }
}

void close_window(GuiState& gui, const shell::AppHandle& app,
                  std::chrono::milliseconds drain_bound) {
    drain_order_log(gui, drain_bound);
    app.close_window();
}

}  // namespace velmora::gui::session
