// The events the page listens to, and sending them. Every sender ignores the outcome: a
// lost event is made good by the next one, which carries the whole state again. Call with no
// GuiState lock held; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "session/payloads.hpp"
#include "shell/invocation.hpp"
#include "types/short_locate.hpp"

namespace velmora::gui::session {

inline constexpr std::string_view kConnectionStatusEvent = "connection-status";
inline constexpr std::string_view kStateUpdateEvent = "state-update";
inline constexpr std::string_view kHotkeysUpdatedEvent = "hotkeys-updated";
inline constexpr std::string_view kShortLocateUpdateEvent = "short-locate-update";
inline constexpr std::string_view kShortLocateDestinationsEvent = "short-locate-destinations";
inline constexpr std::string_view kOrderLogStatusEvent = "order-log-status";

void emit_connection_status(const shell::AppHandle& app, const ConnectionStatusPayload& payload);

// "hotkeys-updated", carrying null.
void emit_hotkeys_updated(const shell::AppHandle& app);

void emit_short_locate_update(const shell::AppHandle& app, const ShortLocateRequest& request);

void emit_short_locate_destinations(const shell::AppHandle& app,
                                    std::span<const std::string> destinations);

// "order-log-status", carrying the status line's text while the order log cannot be opened, and
// null once it has opened after that.
void emit_order_log_status(const shell::AppHandle& app, const std::optional<std::string>& status);

// Writes and sends "state-update" with the whole state, again and again from one place (the
// pump). Each text is written once, into room for the previous one's size plus an eighth, so a
// large state is not regrown while it is written. It is sent as the page's current state: one
// that still waits for the page is replaced, never queued behind (see AppHandle::emit_latest).
class StateUpdateSender {
  public:
    // The payload of `state`; cheap enough to write under the state's lock instead of copying it.
    std::string write(const AppState& state);
    static void send_written(const shell::AppHandle& app, std::string payload);
    void send(const shell::AppHandle& app, const AppState& state) {
        send_written(app, write(state));
    }

  private:
    std::size_t last_size_ = 0;
};

// One "state-update" from a sender without a history of its own.
void emit_state_update(const shell::AppHandle& app, const AppState& state);

}  // namespace velmora::gui::session
