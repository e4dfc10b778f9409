#include "session/payloads.hpp"

namespace velmora::gui::session {

ConnectionStatusPayload ConnectionStatusPayload::connected_to(std::optional<std::string> account) {
    return {true, std::move(account), std::string(kStatusConnected)};
}

ConnectionStatusPayload ConnectionStatusPayload::disconnected() {
    return {false, std::nullopt, std::string(kStatusDisconnected)};
}

void write_json(json::Writer& w, const StatePayload& payload) {
    w.begin_object();
    json::write_field(w, "connected", payload.connected);
    json::write_field(w, "account", payload.account);
    json::write_field(w, "state", payload.state);
    w.end_object();
}

void write_json(json::Writer& w, const StateUpdatePayload& payload) {
    w.begin_object();
    json::write_field(w, "state", payload.state);
    w.end_object();
}

void write_json(json::Writer& w, const ConnectionStatusPayload& payload) {
    w.begin_object();
    json::write_field(w, "connected", payload.connected);
    json::write_field(w, "account", payload.account);
    json::write_field(w, "status", payload.status);
    w.end_object();
}

}  // namespace velmora::gui::session
