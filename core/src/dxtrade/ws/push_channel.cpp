/*
 * Opens a DXtrade push connection, reads its first frames into an AppState, and turns the frames
 * that follow into broker events for a listener. Both phases use the same frame parser and
 * into_broker_events: handshake applies the events to a state of its own, while stream sends them
 * through an EventSender. The socket leaves handshake inside the Handshake, and stream takes a
 * socket by value and closes it when its loop ends. The snapshot's read time-out stays set on the
 * socket, and stream sets none, so a different heartbeat pace needs a set_read_timeout call in
 * between.
 */
#include "dxtrade/ws/push_channel.hpp"

#include <fmt/format.h>

#include "debug_switch.hpp"
#include "diagnostics.hpp"
#include "dxtrade/types/atmosphere_frame.hpp"
#include "dxtrade/types/broker_events.hpp"

namespace velmora::dxtrade::ws {
namespace {

using Clock = std::chrono::steady_clock;
using Message = types::DxTradeMessage;

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches at each position and the loop
// would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// How a snapshot loop ended.
enum class LoopEnd { Deadline, Closed, Failed };

// A loop stopped early by the accounts frame also leaves `end` at Deadline with no error, so
// accounts_arrived is what tells that case from a window that ran out.
struct LoopResult {
    LoopEnd end = LoopEnd::Deadline;
    std::optional<Error> error;  // for Closed and Failed
    bool accounts_arrived = false;
};

// Reads frames into the handshake's state until the deadline (tested before each read), a close
// or a read error. With `stop_at_accounts`, the frame that carries the accounts ends the loop.
LoopResult read_snapshot(Handshake& hs, Clock::time_point deadline, bool stop_at_accounts,
                         bool keep_first_id) {
    LoopResult result;
    // A read begun just before the deadline still runs to its end, so the loop can overrun by
    // about one read time-out.
    while (Clock::now() <= deadline) {
        auto message = hs.socket.read();
        if (auto* text = std::get_if<net::ws::Text>(&message)) {
            AppliedFrame applied = apply_frame(hs.state, text->data);
            // With keep_first_id an id is taken only while none is stored; without it the latest
            // one wins. For frames carrying A and then B, the first mode ends with A and the
            // second with B.
            if (applied.tracking_id && !(keep_first_id && !hs.tracking_id.empty())) {
                hs.tracking_id = std::move(*applied.tracking_id);
            }
            hs.user_settings_seen = hs.user_settings_seen || applied.had_user_settings;
            if (applied.had_accounts) {
                result.accounts_arrived = true;
                if (stop_at_accounts) {
                    return result;
                }
            }
        } else if (std::holds_alternative<net::ws::Closed>(message)) {
            result.end = LoopEnd::Closed;
            result.error = websocket_error(WebSocketFailure::ConnectionClosed);
            return result;
        } else if (auto* failed = std::get_if<net::ws::Failed>(&message)) {
            result.end = LoopEnd::Failed;
            result.error = std::move(failed->error);
            return result;
        }
        // Binary messages and read time-outs change nothing.
    }
    return result;
}

// Sends the events of every message of the frame in order; false once nobody listens.
bool send_frame_events(EventSender& sender, std::string_view frame) {
    // The loop binds to a member of the temporary frame, which keeps the whole frame alive until
    // the last message is sent.
    for (Message& decoded : types::parse_atmosphere_frame(frame).messages) {
        for (BrokerEvent& event : types::into_broker_events(std::move(decoded))) {
            if (!sender.send(std::move(event))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool debug_enabled() {
    return debug::enabled(debug::Area::push_channel);
}

std::string connector_url(std::string_view base_url) {
    const std::string ws_base =
        replace_all(replace_all(std::string(base_url), "https://", "wss://"), "http://", "ws://");
    // The path is appended as it stands, so the base URL should come without a trailing slash.
    // Percent signs mean nothing to fmt, so the encoded content type passes through unchanged, and
    // the split literals join to text%2Fx-gwt-rpc.
    return fmt::format(
        "{}/client/connector?X-Atmosphere-tracking-id={}&X-Atmosphere-Framework=2.3.2-javascript"
        "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true&Content-Type=text%"
        "2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false",
        ws_base, "0");
}

std::string host_of(std::string_view base_url) {
    const auto scheme_end = base_url.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::string(base_url);
    }
    const std::string_view rest = base_url.substr(scheme_end + 3);
    // Without a slash, find gives npos and substr keeps the whole rest. A port stays in:
    // "host:8443/app" gives "host:8443".
    return std::string(rest.substr(0, rest.find('/')));
}

// Origin keeps the base URL with its http or https scheme, while the request itself goes to the ws
// or wss form.
net::WebSocketRequest upgrade_request(std::string_view base_url, std::string_view cookie) {
    return net::WebSocketRequest{connector_url(base_url),
                                 {{"Host", host_of(base_url)},
                                  {"Cookie", std::string(cookie)},
                                  {"Origin", std::string(base_url)}}};
}

// Makes up to two passes of read_snapshot over one Handshake. The first stops at the accounts
// frame, and the extension counts from that moment, not from the end of the window: with a window
// of 10 s, an extension of 2 s and accounts after 3 s, reading ends at about 5 s.
Result<Handshake> handshake(std::string_view base_url, std::string_view cookie,
                            const Timings& timings) {
    net::WebSocketRequest request = upgrade_request(base_url, cookie);
    for (const net::Header& h : request.headers) {
        // Checked before connecting, because a line break inside a value would end that header and
        // turn the remainder into further header lines.
        if (!net::is_safe_header_value(h.value)) {
            return std::unexpected(Error::websocket(
                fmt::format("Failed to build WS request: header `{}` holds a line break", h.name)));
        }
    }
    auto socket = net::WebSocket::connect(request);
    if (!socket) {
        return std::unexpected(std::move(socket.error()));
    }
    Handshake hs{AppState{}, std::string(), std::move(*socket), false};
    // Needed before the first pass: the deadline is tested between reads, so a read on a quiet
    // channel has to return by itself.
    set_read_timeout(hs.socket, timings.snapshot_read_timeout);

    LoopResult first = read_snapshot(hs, Clock::now() + timings.snapshot_window, true, false);
    if (first.accounts_arrived) {
        // The result is left unused on purpose of the rule above: once accounts are in, a close or
        // read error during the extension does not fail the handshake. The id found in the first
        // pass is kept.
        read_snapshot(hs, Clock::now() + timings.accounts_extension, false, true);
    } else if (first.error) {
        // A channel that ends before it named any account is no session to trade on.
        return std::unexpected(std::move(*first.error));
    }
    // A first window that ran out without accounts but also without an error reaches this point
    // too and counts as connected.
    hs.state.connected = true;
    hs.state.status = "Connected";
    return hs;
}

void set_read_timeout(net::WebSocket& socket, std::chrono::milliseconds timeout) {
    socket.set_read_timeout(timeout);
}

void apply_message(AppState& state, types::DxTradeMessage message) {
    for (BrokerEvent& event : types::into_broker_events(std::move(message))) {
        state.apply(std::move(event));
    }
}

AppliedFrame apply_frame(AppState& state, std::string_view frame) {
    types::AtmosphereFrame parsed = types::parse_atmosphere_frame(frame);
    AppliedFrame applied;
    applied.tracking_id = std::move(parsed.tracking_id);
    for (Message& message : parsed.messages) {
        // Both flags are read before the message is moved into apply_message, since a moved-from
        // variant no longer tells reliably what it carried. One matching message is enough for the
        // whole frame.
        applied.had_accounts =
            applied.had_accounts || std::holds_alternative<Message::Accounts>(message.value);
        applied.had_user_settings = applied.had_user_settings ||
                                    std::holds_alternative<Message::UserSettings>(message.value);
        apply_message(state, std::move(message));
    }
    return applied;
}

Result<void> write_message(net::WebSocket& socket, std::string_view text) {
    return socket.send_text(text);
}

void stream(net::WebSocket socket, EventSender sender, std::chrono::milliseconds silence_limit,
            std::shared_ptr<const LoginEnd> login) {
    for (;;) {
        auto message = socket.read();
        // Tested after the read, so a frame that arrives once the login has ended is dropped
        // instead of sent. A null `login` switches this check off.
        if (login && login->ended()) {
            break;  // nothing of the session can be traded any more: it ends as a dead stream
        }
        if (auto* text = std::get_if<net::ws::Text>(&message)) {
            if (!send_frame_events(sender, text->data)) {
                break;
            }
        } else if (std::holds_alternative<net::ws::TimedOut>(message)) {
            // On a quiet channel this send is also what notices that the listener has gone. The
            // silence limit is tested at time-outs only: with a time-out of 25 s, a limit of 60 s
            // and nothing heard, the loop ends at the third time-out, after about 75 s.
            if (!sender.send(broker_event::Heartbeat{})) {
                break;
            }
            // A platform that stopped answering but keeps the socket open would otherwise look
            // live for as long as the socket lives. Its pong (or any frame) proves it is there.
            if (Clock::now() - socket.last_heard() >= silence_limit || !socket.ping()) {
                break;
            }
        } else if (!std::holds_alternative<net::ws::Binary>(message)) {
            break;  // a close from the platform or a read error
        }
    }
    socket.close();
}

}  // namespace velmora::dxtrade::ws
