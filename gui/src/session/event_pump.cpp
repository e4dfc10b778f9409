#include "session/event_pump.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// Every order list goes to the order log, under its own account whatever apply makes of it.
// Called under the state lock, where the event is applied next: a refresh applies and logs its
// lists under the same lock, so the log gets lists in the order the state took them and never
// an older one after a newer. The caller's state lock has checked the session's token, and a
// connect installs its log only after it stopped this session's token.
void log_orders(GuiState& gui, const BrokerEvent& event) {
    if (const auto* orders = std::get_if<broker_event::Orders>(&event)) {
        gui.order_logger.with([&](const std::optional<OrderLogger>& logger) {
            if (logger) {
                logger->log_orders(orders->account_id, orders->orders);
            }
        });
    }
}

// What the page hears of an event besides the state: the short-locate events, kept until the
// state they go with has been sent.
using PageNote = std::variant<ShortLocateRequest, std::vector<std::string>>;

std::optional<PageNote> page_note_of(const BrokerEvent& event) {
    if (const auto* update = std::get_if<broker_event::ShortLocateUpdate>(&event)) {
        return PageNote(update->request);
    }
    if (const auto* offered = std::get_if<broker_event::ShortLocateDestinations>(&event)) {
        return PageNote(offered->destinations);
    }
    return std::nullopt;
}

void emit_note(const shell::AppHandle& app, const PageNote& note) {
    if (const auto* request = std::get_if<ShortLocateRequest>(&note)) {
        emit_short_locate_update(app, *request);
    } else {
        emit_short_locate_destinations(app, std::get<std::vector<std::string>>(note));
    }
}

// A change of the broker's own link to its market, told to the page as the session's status:
// still connected, with the link's trouble as the status while it lasts. Nothing goes out once
// the session is stopped.
void report_market_link(const shell::AppHandle& app, GuiState& gui, const std::stop_token& stop,
                        const broker_event::MarketLink& link) {
    std::optional<std::string> account;
    const bool current = gui.with_state_of(stop, [&](std::optional<AppState>& state) {
        account = state ? state->current_account_id() : std::nullopt;
    });
    if (!current || stop.stop_requested()) {
        return;
    }
    ConnectionStatusPayload payload = ConnectionStatusPayload::connected_to(std::move(account));
    if (link.down) {
        payload.status = *link.down;
    }
    emit_connection_status(app, payload);
}

// Quotes and the account's figures come many times a second and change neither the positions,
// the orders nor the instruments, the lists that grow with the account.
bool leaves_the_lists(const BrokerEvent& event) {
    return std::holds_alternative<broker_event::PriceUpdate>(event) ||
           std::holds_alternative<broker_event::AccountMetrics>(event);
}

// Whether the lists may differ from the ones last written, so the sender compares them again:
// after any change but the pump's own quotes and figures, a change by anyone else (a refresh, a
// connect) told by the state's change count included.
class ListWatch {
  public:
    // After one of the pump's own changes, which left the state's change count at `changes`.
    void own_change(std::uint64_t changes, bool lists_left) {
        lists_may_differ_ = lists_may_differ_ || !lists_left || changes != seen_ + 1;
        seen_ = changes;
    }
    // As the state is written, its change count being `changes`.
    bool take_lists_may_differ(std::uint64_t changes) {
        const bool may_differ = lists_may_differ_ || changes != seen_;
        seen_ = changes;
        lists_may_differ_ = false;
        return may_differ;
    }

  private:
    std::uint64_t seen_ = 0;
    bool lists_may_differ_ = true;
};

// Logs and applies the event under the state lock; true when the page must see the new state. The
// debug line is written after the lock is released. What the state let go of stays in the event,
// for the batch to free once its state is on its way.
bool apply_to_state(GuiState& gui, const std::stop_token& stop, BrokerEvent& event,
                    ListWatch& lists) {
    const bool debug = debug_enabled();
    std::string description = debug ? describe(event) : std::string();
    const bool lists_left = leaves_the_lists(event);
    std::optional<std::string> line;
    bool changed = false;
    gui.with_state_of(stop, [&](std::optional<AppState>& state) {
        log_orders(gui, event);
        lists.own_change(gui.state.changes(), lists_left);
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
        changed = state->apply_in_place(event);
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

// Writes the state under its lock, so it is never copied, and sends it once the lock is
// released. Nothing goes out once the session is stopped: the state may be a newer session's.
void send_state(const shell::AppHandle& app, GuiState& gui, const std::stop_token& stop,
                StateUpdateSender& sender, ListWatch& lists) {
    std::optional<shell::ComposedPayload> payload;
    std::optional<std::string> line;
    gui.state.with([&](const std::optional<AppState>& state) {
        if (!state || stop.stop_requested()) {
            return;
        }
        payload = sender.write(*state, lists.take_lists_may_differ(gui.state.changes()));
        if (debug_enabled()) {
            line = fmt::format(
                "[gui-ws] emitting state-update: account={} metrics={} positions={} orders={}",
                account_debug(state->current_account_id()), state->metrics.has_value(),
                state->positions.size(), state->orders.size());
        }
    });
    if (!payload) {
        return;
    }
    if (line) {
        diagnostics::write_line(*line);
    }
    StateUpdateSender::send_written(app, std::move(*payload));
}

// How the wait for events ended.
enum class PumpEnd { Stopped, StreamEnded };

// Events are taken in batches: everything that waits is applied before the one state of the
// batch is written and sent. It is written while the page still draws the one before (only what
// changed is written again) and takes the place of any state still waiting for the page, so the
// page's next state is ready the moment it is done with its last, and at most one waits. The
// page's own events of a batch (short locates: a list of N arrives as N events) go out after the
// batch's state.
class Pump {
  public:
    Pump(const shell::AppHandle& app, EventReceiver& events, GuiState& gui,
         const std::stop_token& stop)
        : app_(app), events_(events), gui_(gui), stop_(stop) {}

    PumpEnd run(const PumpTimings& timings) {
        while (true) {
            auto batch = events_.recv_all_timeout(timings.event_wait);
            if (!batch && batch.error() == concurrency::RecvError::Closed) {
                send_unsent();  // the last state is delivered even when the stream ends
                return PumpEnd::StreamEnded;
            }
            if (stop_.stop_requested()) {
                return PumpEnd::Stopped;  // an event that finds the token set is dropped
            }
            if (batch && !handle(*batch)) {
                return PumpEnd::Stopped;
            }
            send_unsent();
            // Only now is the batch freed, with the lists the state let go of: freeing thousands
            // of orders takes milliseconds the state does not wait for.
        }
    }

  private:
    // False when the stop token was found set; the rest of the batch is dropped.
    bool handle(std::deque<BrokerEvent>& batch) {
        std::vector<PageNote> notes;
        bool stopped = false;
        for (BrokerEvent& event : batch) {
            if (stop_.stop_requested()) {
                stopped = true;
                break;
            }
            if (auto note = page_note_of(event)) {
                notes.push_back(std::move(*note));
            }
            if (const auto* link = std::get_if<broker_event::MarketLink>(&event)) {
                report_market_link(app_, gui_, stop_, *link);
            }
            unsent_ = apply_to_state(gui_, stop_, event, lists_) || unsent_;
        }
        if (!notes.empty() && !stopped) {
            send_unsent();
            for (const PageNote& note : notes) {
                emit_note(app_, note);
            }
        }
        return !stopped;
    }

    void send_unsent() {
        if (std::exchange(unsent_, false)) {
            send_state(app_, gui_, stop_, sender_, lists_);
        }
    }

    const shell::AppHandle& app_;
    EventReceiver& events_;
    GuiState& gui_;
    const std::stop_token& stop_;
    StateUpdateSender sender_;
    ListWatch lists_;
    bool unsent_ = false;  // the state changed since it was last sent
};

PumpEnd pump_events(const shell::AppHandle& app, EventReceiver& events, GuiState& gui,
                    const std::stop_token& stop, const PumpTimings& timings) {
    return Pump(app, events, gui, stop).run(timings);
}

}  // namespace

void report_stream_ended(const shell::AppHandle& app, GuiState& gui, const std::stop_token& stop) {
    // The installed handle is this session's unless a connect is replacing it, and a replaced
    // session says nothing once its token is stopped.
    const std::shared_ptr<BrokerHandle> handle = gui.broker_handle();
    const std::optional<std::string> reason = handle ? handle->session_end_reason() : std::nullopt;
    // Decided under the connected lock: a connect that replaces this session stops its token
    // before it sets the flag, so a newer session is never shown as disconnected.
    const bool cleared = gui.connected.with([&](bool& connected) {
        if (stop.stop_requested()) {
            return false;
        }
        connected = false;
        return true;
    });
    if (!cleared) {
        return;
    }
    if (reason) {
        diagnostics::write_line(fmt::format("[session] Disconnected: {}", *reason));
    }
    emit_connection_status(app, ConnectionStatusPayload::disconnected(reason));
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
