// What the page learns about the session: the answer of get_state and the payloads of the
// "state-update" and "connection-status" events, each with its keys in a fixed order and every
// key always written (an absent value as null). Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/writer.hpp"
#include "state/app_state.hpp"

namespace velmora::gui::session {

inline constexpr std::string_view kStatusConnected = "Connected";

// get_state's answer: the connected flag, the state's current account and the whole state.
struct StatePayload {
    bool connected = false;
    std::optional<std::string> account;  // null without a state or a current account
    std::optional<AppState> state;       // null before the first connect
};

// "state-update": the whole state. Refers to a state the sender owns while it is written.
struct StateUpdatePayload {
    const AppState& state;
};

// "connection-status".
struct ConnectionStatusPayload {
    bool connected = false;
    std::optional<std::string> account;
    std::string status;
    // Why the broker ended the session by itself; the key is written only when there is one, so
    // every other status keeps its three keys.
    std::optional<std::string> reason;

    // {connected: true, account, status: "Connected"}
    static ConnectionStatusPayload connected_to(std::optional<std::string> account);
    // {connected: false, account: null, status: "Disconnected"}, and the reason when given.
    static ConnectionStatusPayload disconnected(std::optional<std::string> reason = std::nullopt);
};

void write_json(json::Writer& w, const StatePayload& payload);
void write_json(json::Writer& w, const StateUpdatePayload& payload);
void write_json(json::Writer& w, const ConnectionStatusPayload& payload);

}  // namespace velmora::gui::session
