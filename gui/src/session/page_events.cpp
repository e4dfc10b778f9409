/*
 * Turns session changes into named page events with JSON payloads and drops what the emit calls
 * return. Small events are serialized whole on each call. The state goes out in sections, where
 * KeptSection hands back the same shared object while a field's JSON is unchanged, so a sender
 * must outlive one update for that reuse to work.
 */
#include "session/page_events.hpp"

#include <vector>

namespace velmora::gui::session {
namespace {

// The one member of a "state-update" payload, as a JSON string.
constexpr std::string_view kStateMember = R"("state")";

}  // namespace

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
    // Built by hand from the span: codes A and B give ["A","B"], and no codes give an empty array.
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

KeptSection::KeptSection(std::string_view name) {
    json::append_string_literal(name_json_, name);
}

const std::shared_ptr<const shell::PayloadSection>& KeptSection::take(std::string value_json) {
    // The first call finds no section and builds one. A changed value gets a new object instead of
    // an edit, because payloads handed out earlier may still share the old one.
    if (!section_ || section_->value != value_json) {
        section_ = std::make_shared<const shell::PayloadSection>(name_json_, std::move(value_json));
    }
    return section_;
}

// After a price update alone the pump passes false for the three lists, while the other seven
// fields are still serialized and compared.
shell::ComposedPayload StateUpdateSender::write(const AppState& state, bool lists_may_differ) {
    using json::to_json_text;
    shell::ComposedPayload payload{.outer = std::string(kStateMember)};
    payload.sections = {
        current_account_.take(to_json_text(state.current_account)),
        accounts_.take(to_json_text(state.accounts)),
        metrics_.take(to_json_text(state.metrics)),
        positions_.take(state.positions, lists_may_differ),
        orders_.take(state.orders, lists_may_differ),
        instruments_.take(state.instruments.list(), lists_may_differ),
        prices_.take(to_json_text(state.prices)),
        connected_.take(to_json_text(state.connected)),
        status_.take(to_json_text(state.status)),
        short_locate_requests_.take(to_json_text(state.short_locate_requests)),
    };
    return payload;
}

// Uses no sender state, so it can run after the lock held for write is released.
void StateUpdateSender::send_written(const shell::AppHandle& app, shell::ComposedPayload payload) {
    (void)app.emit_latest(kStateUpdateEvent, std::move(payload));
}

// A fresh sender has kept nothing, so every section is built anew.
void emit_state_update(const shell::AppHandle& app, const AppState& state) {
    StateUpdateSender().send(app, state);
}

}  // namespace velmora::gui::session
