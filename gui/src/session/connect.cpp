#include "session/connect.hpp"

#include <fmt/format.h>

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "concurrency/detached_thread.hpp"
#include "order_log/order_logger.hpp"
#include "runtime/task.hpp"
#include "session/page_events.hpp"
#include "session/refresh.hpp"
#include "session/session_end.hpp"

namespace velmora::gui::session {
namespace {

constexpr std::string_view kNoConfig = "No config loaded. Press Escape to configure.";

// The token a connect begins under: the current session's, or a fresh one when the last session
// was disconnected. A disconnect, or another connect that gets in first, stops it while the
// broker logs in.
SessionStop token_to_replace(GuiState& gui) {
    return gui.session.with([](SessionSlot& current) {
        if (current.stop.stopped()) {
            current.stop = SessionStop();
        }
        return current.stop;
    });
}

// Why a connect whose session never went live was cancelled: the disconnect keeps its own
// text; a token that was taken out of the slot while still running was taken by another connect.
std::string cancelled_text(const SessionStop& stop) {
    return std::string(stop.why_ended() == SessionEnd::disconnected ? kConnectCancelled
                                                                    : kConnectReplaced);
}

// Puts the new session's token and handle in place (in one step, so nobody reads the one without
// the other) and its state, and sets the connected flag, unless the token the connect began under
// was stopped or replaced meanwhile: then answers the text that says why, and nothing changed.
// The replaced session's token is stopped before the new state goes in, so its pump and refresh
// cannot apply anything to the new state. Answers what was replaced, for ending it.
std::expected<ReplacedSession, std::string> install(GuiState& gui, const SessionStop& began_under,
                                                    const SessionStop& own,
                                                    std::shared_ptr<BrokerHandle> handle,
                                                    const AppState& state) {
    auto replaced_slot = gui.session.with([&](SessionSlot& current) -> std::optional<SessionSlot> {
        if (current.stop != began_under || current.stop.stopped()) {
            return std::nullopt;
        }
        return std::exchange(current, SessionSlot{own, std::move(handle)});
    });
    if (!replaced_slot) {
        return std::unexpected(cancelled_text(began_under));
    }
    ReplacedSession replaced;
    replaced.stop = std::move(replaced_slot->stop);
    replaced.handle = std::move(replaced_slot->handle);
    replaced.stop.end(SessionEnd::replaced);
    gui.state.set(state);
    // A disconnect stops the token before it clears the flag: looked at under the flag's lock,
    // a session disconnected from here on is never shown as connected.
    gui.connected.with([&](bool& connected) {
        if (!own.stopped()) {
            connected = true;
        }
    });
    retire_order_log(gui, gui.order_logger.exchange(std::nullopt));
    return replaced;
}

// Takes back what a connect whose session was disconnected while it ran had put in place: its
// handle (where still installed) is dropped and told to disconnect.
void withdraw(GuiState& gui, const std::shared_ptr<BrokerHandle>& handle) {
    gui.session.with([&](SessionSlot& installed) {
        if (installed.handle == handle) {
            installed.handle = nullptr;
        }
    });
    ReplacedSession ending;
    ending.handle = handle;
    end_replaced_session(std::move(ending));
}

// Installs the new session's order log, unless its session was disconnected meanwhile; the
// disconnect takes the log out after it stops the token, so either it finds this log or this
// log is never installed. False then, with the log shut down.
bool install_order_log(GuiState& gui, const std::stop_token& session, OrderLogger logger) {
    std::optional<OrderLogger> unused = gui.order_logger.with(
        [&](std::optional<OrderLogger>& installed) -> std::optional<OrderLogger> {
            if (session.stop_requested()) {
                return std::move(logger);
            }
            // A connect running beside this one may have installed one.
            return std::exchange(installed, std::move(logger));
        });
    retire_order_log(gui, std::move(unused));
    return !session.stop_requested();
}

// The window's status line tells while the order log cannot be opened.
std::expected<OrderLogger, std::string> start_order_log(const shell::AppHandle& app) {
    auto config_path = config::default_config_path();
    if (!config_path) {
        return std::unexpected(
            fmt::format("Failed to determine DB path: {}", config_path.error().display()));
    }
    auto logger = OrderLogger::start(
        orders_db_path_beside(*config_path), {}, {},
        [app](const std::optional<std::string>& status) { emit_order_log_status(app, status); });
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
    const SessionStop began_under = token_to_replace(gui);
    auto connected =
        runtime::call_catching([&, copy = *config] { return setup.connect_broker(copy); });
    if (!connected) {
        return std::unexpected(runtime::join_error_text(connected.error()));
    }
    if (!*connected) {
        return std::unexpected(fmt::format("Connection failed: {}", connected->error().display()));
    }
    BrokerSession session = std::move(**connected);

    const SessionStop own;
    auto replaced = install(gui, began_under, own, session.handle, session.state);
    if (!replaced) {
        withdraw(gui, session.handle);
        return std::unexpected(std::move(replaced.error()));
    }
    end_replaced_session(std::move(*replaced));
    const std::stop_token token = own.token();
    // Checked and told in one step: a disconnect that begins meanwhile tells its news after ours.
    own.announce([&] {
        emit_connection_status(
            app, ConnectionStatusPayload::connected_to(session.state.current_account_id()));
        emit_state_update(app, session.state);
    });

    auto logger = start_order_log(app);
    if (!logger) {
        return std::unexpected(std::move(logger.error()));  // the streamer goes unstarted
    }
    if (install_order_log(gui, token, std::move(*logger))) {
        refresh_session(app, gui, token, session.handle);
    }
    // Checked last of all: a session disconnected up to here never starts its stream.
    if (token.stop_requested()) {
        withdraw(gui, session.handle);
        return std::unexpected(cancelled_text(own));
    }
    start_pump(app, std::move(session.streamer), gui.shared_from_this(), token, setup.pump);
    return {};
}

}  // namespace velmora::gui::session
