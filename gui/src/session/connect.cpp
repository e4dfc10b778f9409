#include "session/connect.hpp"

#include <fmt/format.h>

#include <stop_token>

#include "concurrency/detached_thread.hpp"
#include "order_log/order_logger.hpp"
#include "runtime/task.hpp"
#include "session/page_events.hpp"
#include "session/refresh.hpp"
#include "session/session_end.hpp"

namespace velmora::gui::session {
namespace {

constexpr std::string_view kNoConfig = "No config loaded. Press Escape to configure.";

// Puts the new session's handle and state in place and sets the connected flag. Its stop
// token goes in first, stopping the token it replaces, so the replaced session's pump cannot
// apply its events to the new state. Answers what was replaced, for ending it.
ReplacedSession install(GuiState& gui, const std::stop_source& stop,
                        std::shared_ptr<BrokerHandle> handle, const AppState& state) {
    ReplacedSession replaced;
    replaced.stop = gui.stop_flag.exchange(stop);
    replaced.stop.request_stop();
    replaced.handle = gui.handle.exchange(std::move(handle));
    gui.state.set(state);
    gui.connected.set(true);
    replaced.order_logger = gui.order_logger.exchange(std::nullopt);
    return replaced;
}

std::expected<OrderLogger, std::string> start_order_log() {
    auto config_path = config::default_config_path();
    if (!config_path) {
        return std::unexpected(
            fmt::format("Failed to determine DB path: {}", config_path.error().display()));
    }
    auto logger = OrderLogger::start(orders_db_path_beside(*config_path));
    if (!logger) {
        return std::unexpected(fmt::format("Failed to start order logger: {}", logger.error()));
    }
    return logger;
}

// The pump on a thread of its own that nobody joins. Should no thread start, the session is
// told apart from a live one the way a stream that ended is.
void start_pump(const shell::AppHandle& app, std::unique_ptr<BrokerStreamer> streamer,
                const std::shared_ptr<GuiState>& gui, std::stop_token stop, PumpTimings timings) {
    auto pump = concurrency::DetachedThread::spawn(
        [app, streamer = std::move(streamer), gui, stop, timings]() mutable {
            broker_event_pump(app, std::move(streamer), gui, stop, timings);
        });
    if (!pump) {
        report_stream_ended(app, *gui, stop);
    }
}

}  // namespace

std::expected<void, std::string> connect(GuiState& gui, const shell::AppHandle& app,
                                         const ConnectSetup& setup) {
    const std::optional<config::Config> config = gui.config.get();
    if (!config) {
        return std::unexpected(std::string(kNoConfig));
    }
    auto connected =
        runtime::call_catching([&, copy = *config] { return setup.connect_broker(copy); });
    if (!connected) {
        return std::unexpected(runtime::join_error_text(connected.error()));
    }
    if (!*connected) {
        return std::unexpected(fmt::format("Connection failed: {}", connected->error().display()));
    }
    BrokerSession session = std::move(**connected);

    const std::stop_source stop;
    end_replaced_session(install(gui, stop, session.handle, session.state));
    emit_connection_status(
        app, ConnectionStatusPayload::connected_to(session.state.current_account_id()));
    emit_state_update(app, session.state);

    auto logger = start_order_log();
    if (!logger) {
        return std::unexpected(std::move(logger.error()));  // the streamer goes unstarted
    }
    if (auto replaced = gui.order_logger.exchange(std::move(*logger))) {
        replaced->shutdown();  // a connect running beside this one installed it
    }
    do_refresh(app, gui);
    start_pump(app, std::move(session.streamer), gui.shared_from_this(), stop.get_token(),
               setup.pump);
    return {};
}

}  // namespace velmora::gui::session
