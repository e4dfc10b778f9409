#include "session/page_events.hpp"

#include <vector>

namespace velmora::gui::session {

void emit_connection_status(const shell::AppHandle& app, const ConnectionStatusPayload& payload) {
    // The page shows a connection's change at once, not a frame or more later.
    (void)app.emit_at_once(kConnectionStatusEvent, json::to_json_text(payload));
}

void emit_hotkeys_updated(const shell::AppHandle& app) {
    (void)app.emit(kHotkeysUpdatedEvent, "null");
}

void emit_short_locate_update(const shell::AppHandle& app, const ShortLocateRequest& request) {
    (void)app.emit_value(kShortLocateUpdateEvent, request);
}

void emit_short_locate_destinations(const shell::AppHandle& app,
                                    std::span<const std::string> destinations) {
    json::Writer w;
    w.begin_array();
    for (const std::string& code : destinations) {
        w.string(code);
    }
    w.end_array();
    (void)app.emit(kShortLocateDestinationsEvent, std::move(w).take());
}

void emit_order_log_status(const shell::AppHandle& app, const std::optional<std::string>& status) {
    (void)app.emit_value(kOrderLogStatusEvent, status);
}

std::string StateUpdateSender::write(const AppState& state) {
    std::string text = json::to_json_text(StateUpdatePayload{state}, last_size_ + last_size_ / 8);
    last_size_ = text.size();
    return text;
}

void StateUpdateSender::send_written(const shell::AppHandle& app, std::string payload) {
    (void)app.emit_latest(kStateUpdateEvent, std::move(payload));
}

void emit_state_update(const shell::AppHandle& app, const AppState& state) {
    StateUpdateSender().send(app, state);
}

}  // namespace velmora::gui::session
