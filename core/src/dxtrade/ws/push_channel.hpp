// The DXtrade push channel: the WebSocket upgrade to the platform's Atmosphere connector, the
// initial snapshot read into a fresh AppState, and the reader loop of the stream thread. The
// socket is used by one thread at a time: the connecting job, then the stream thread alone.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "broker/channel.hpp"
#include "dxtrade/login_end.hpp"
#include "dxtrade/timings.hpp"
#include "dxtrade/types/message.hpp"
#include "error.hpp"
#include "net/websocket.hpp"
#include "state/app_state.hpp"

namespace velmora::dxtrade::ws {

// Whether the push module prints its debug lines: VELMORA_DEBUG, read once per process.
bool debug_enabled();

// "{ws base}/client/connector?X-Atmosphere-tracking-id=0&..." with "https://" → "wss://" and
// "http://" → "ws://" applied to the base URL.
std::string connector_url(std::string_view base_url);
// The base URL's authority: between the first "://" and the next "/"; all of it without "://".
std::string host_of(std::string_view base_url);
// The upgrade to the connector: Host, Cookie and Origin, then the protocol's own headers.
net::WebSocketRequest upgrade_request(std::string_view base_url, std::string_view cookie);

struct Handshake {
    AppState state;           // connected, status "Connected"
    std::string tracking_id;  // "" when no frame carried one
    net::WebSocket socket;    // read time-out left at the snapshot's
    // Whether a user-settings message arrived: only then does the state know the settings.
    bool user_settings_seen = false;
};

// Connects to the push channel with `cookie` and reads the snapshot: until the snapshot window
// ends, or until the accounts extension after the frame that carried the accounts. A channel that
// closes (or fails) before any accounts arrived is an error, not a session.
Result<Handshake> handshake(std::string_view base_url, std::string_view cookie,
                            const Timings& timings = {});

// The read time-out of the push socket.
void set_read_timeout(net::WebSocket& socket, std::chrono::milliseconds timeout);

// Turns one message into its broker events and applies them to `state` in order.
void apply_message(AppState& state, types::DxTradeMessage message);

// What applying one frame to a state showed.
struct AppliedFrame {
    std::optional<std::string> tracking_id;
    bool had_accounts = false;
    bool had_user_settings = false;
};
AppliedFrame apply_frame(AppState& state, std::string_view frame);

// Sends one text message (no Atmosphere framing). Error::WebSocket when it cannot be written.
Result<void> write_message(net::WebSocket& socket, std::string_view text);

// The body of the stream thread: every frame's events down `sender`, in order; a heartbeat and a
// ping to the platform per read time-out. Ends — closing the socket — on a close from the
// platform, a read error, a failed send, when nothing at all arrived for `silence_limit`, or at
// the first read after `login` ended (at the latest one read time-out later).
void stream(net::WebSocket socket, EventSender sender,
            std::chrono::milliseconds silence_limit = Timings{}.stream_silence_limit,
            std::shared_ptr<const LoginEnd> login = nullptr);

}  // namespace velmora::dxtrade::ws
