#include "session/event_pump.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>

#include "debug.hpp"
#include "diagnostics.hpp"
#include "runtime/task.hpp"
#include "session/page_events.hpp"
#include "text/utf8.hpp"
#include "types/debug_form.hpp"

namespace velmora::gui::session {
namespace {

// The event's debug text cut to its first 200 characters, for the debug lines only.
std::string describe(const BrokerEvent& event) {
    std::string text;
    broker_event::append_debug(text, event);
    return std::string(text::char_prefix(text, kEventDescriptionChars));
}

std::string account_debug(const std::optional<std::string>& account) {
    return types::debug_text(account);
}

// Step before the state sees the event: the order log and the page's short-locate events.
void hand_on(const shell::AppHandle& app, GuiState& gui, const std::stop_token& stop,
             const BrokerEvent& event) {
    if (const auto* orders = std::get_if<broker_event::Orders>(&event)) {
        // Every list is logged under its own account, whatever apply later makes of it; but
        // never into the log of a session that replaced this one, which a connect installs only
        // after it stopped this session's token.
        gui.order_logger.with([&](const std::optional<OrderLogger>& logger) {
            if (logger && !stop.stop_requested()) {
                logger->log_orders(orders->account_id, orders->orders);
            }
        });
    } else if (const auto* update = std::get_if<broker_event::ShortLocateUpdate>(&event)) {
        emit_short_locate_update(app, update->request);
    } else if (const auto* offered = std::get_if<broker_event::ShortLocateDestinations>(&event)) {
        emit_short_locate_destinations(app, offered->destinations);
    }
}

// Applies the event under the state lock; true when the page must see the new state. The debug
// line is written after the lock is released.
bool apply_to_state(GuiState& gui, const std::stop_token& stop, BrokerEvent event) {
    const bool debug = debug_enabled();
    std::string description = debug ? describe(event) : std::string();
    std::optional<std::string> line;
    bool changed = false;
    gui.with_state_of(stop, [&](std::optional<AppState>& state) {
        if (!state) {
            if (debug) {
                line = fmt::format("[gui-ws] event={} \u2014 no state to apply to", description);
            }
            return;
        }
        std::optional<std::string> before;
        if (debug) {
            before = state->current_account_id();
        }
        changed = state->apply(std::move(event));
        if (debug) {
            line = fmt::format("[gui-ws] event={} applied={} account_before={} account_after={}",
                               description, changed, account_debug(before),
                               account_debug(state->current_account_id()));
        }
    });
    if (line) {
        diagnostics::write_line(*line);
    }
    return changed;
}

void send_state(const shell::AppHandle& app, GuiState& gui, StateUpdateSender& sender) {
    const std::optional<AppState> copy = gui.state.get();
    if (!copy) {
        return;
    }
    if (debug_enabled()) {
        diagnostics::write_line(fmt::format(
            "[gui-ws] emitting state-update: account={} metrics={} positions={} orders={}",
            account_debug(copy->current_account_id()), copy->metrics.has_value(),
            copy->positions.size(), copy->orders.size()));
    }
    sender.send(app, *copy);
}

// How the wait for events ended.
enum class PumpEnd { Stopped, StreamEnded };

PumpEnd pump_events(const shell::AppHandle& app, EventReceiver& events, GuiState& gui,
                    const std::stop_token& stop, const PumpTimings& timings) {
    StateUpdateSender sender;
    while (true) {
        auto event = events.recv_timeout(timings.event_wait);
        if (!event && event.error() == concurrency::RecvError::Closed) {
            return PumpEnd::StreamEnded;
        }
        if (stop.stop_requested()) {
            return PumpEnd::Stopped;  // an event that finds the token set is dropped
        }
        if (!event) {
            continue;
        }
        hand_on(app, gui, stop, *event);
        if (apply_to_state(gui, stop, std::move(*event))) {
            send_state(app, gui, sender);
        }
    }
}

}  // namespace

void report_stream_ended(const shell::AppHandle& app, GuiState& gui, const std::stop_token& stop) {
    // Decided under the connected lock: a connect that replaces this session stops its token
    // before it sets the flag, so a newer session is never shown as disconnected.
    const bool cleared = gui.connected.with([&](bool& connected) {
        if (stop.stop_requested()) {
            return false;
        }
        connected = false;
        return true;
    });
    if (cleared) {
        emit_connection_status(app, ConnectionStatusPayload::disconnected());
    }
}

void broker_event_pump(const shell::AppHandle& app, std::unique_ptr<BrokerStreamer> streamer,
                       const std::shared_ptr<GuiState>& gui, std::stop_token stop,
                       PumpTimings timings) {
    if (stop.stop_requested()) {
        return;  // disconnected before the pump's thread ran: the stream never starts
    }
    auto started =
        runtime::call_catching([&] { return BrokerStreamer::start(std::move(streamer)); });
    if (!started || !*started) {
        report_stream_ended(app, *gui, stop);
        return;
    }
    // The stream thread is never waited for: it ends at its next send once the channel is gone.
    StartedStream stream = std::move(**started);
    try {
        if (pump_events(app, stream.events, *gui, stop, timings) == PumpEnd::StreamEnded) {
            report_stream_ended(app, *gui, stop);
        }
    } catch (const std::exception&) {
        // Only allocation can throw here; the session then has no live updates, as after a
        // stream that ended.
        report_stream_ended(app, *gui, stop);
    }
}

}  // namespace velmora::gui::session
