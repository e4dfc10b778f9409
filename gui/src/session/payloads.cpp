/*
 * Turns session values into the JSON the page receives: two factories fill a
 * ConnectionStatusPayload, and each write_json overload writes one object, its keys in the order
 * of the calls.
 */
#include "session/payloads.hpp"

namespace velmora::gui::session {

// The values follow the struct's member order, so the two must change together; the omitted reason
// stays empty and its key is left out.
ConnectionStatusPayload ConnectionStatusPayload::connected_to(std::optional<std::string> account) {
    return {true, std::move(account), std::string(kStatusConnected)};
}

ConnectionStatusPayload ConnectionStatusPayload::disconnected(std::optional<std::string> reason) {
    return {false, std::nullopt, std::string(kStatusDisconnected), std::move(reason)};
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

// A reason that is present but an empty string is still written, since only its presence is
// tested.
void write_json(json::Writer& w, const ConnectionStatusPayload& payload) {
    w.begin_object();
    json::write_field(w, "connected", payload.connected);
    json::write_field(w, "account", payload.account);
    json::write_field(w, "status", payload.status);
    if (payload.reason) {
        json::write_field(w, "reason", *payload.reason);
    }
    w.end_object();
}

}  // namespace velmora::gui::session
