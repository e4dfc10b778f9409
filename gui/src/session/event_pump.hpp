// The broker-event pump: the one consumer of a session's event channel. It starts the session's
// streamer, hands order lists to the order log, forwards short-locate events to the page,
// applies every event to the session state and sends the whole state when it changed: all
// events that wait are applied before one state goes out, written while the page still works on
// the one before and taking the place of any that still waits for it, so a busy stream never
// builds a backlog and the page always ends on the newest state. The short-locate events of a
// batch follow its one state. It runs on a thread of its own for the life of its session and ends
// when the session's stop token is set, or by itself when the stream ends, in which case it tells
// the page the session is disconnected.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>

#include "broker/broker_streamer.hpp"
#include "gui_state.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::session {

struct PumpTimings {
    // The longest wait for the next event before the stop token is looked at again.
    std::chrono::milliseconds event_wait{5'000};
};

// How much of an event's debug text the "[gui-ws]" lines show, in characters.
inline constexpr std::size_t kEventDescriptionChars = 200;

// Runs the pump on the calling thread until the session ends; see above. `stop` is the
// session's own token: once it is set the next event is dropped unprocessed, and without events
// the pump notices within one `event_wait`. Prints only its debug lines; never throws.
void broker_event_pump(const shell::AppHandle& app, std::unique_ptr<BrokerStreamer> streamer,
                       const std::shared_ptr<GuiState>& gui, std::stop_token stop,
                       PumpTimings timings = {});

// What the pump does when its stream ends without its stop token: clears the connected flag
// and tells the page "Disconnected", with the broker's reason when it ended the session itself
// (also written to standard error), unless the session was stopped meanwhile. The session state
// stays as it is.
void report_stream_ended(const shell::AppHandle& app, GuiState& gui, const std::stop_token& stop);

}  // namespace velmora::gui::session
