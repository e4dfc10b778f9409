// Our blocking WebSocket client on Boost.Beast, for the broker push channels. One thread at a
// time may use a connection (it may move to another thread between calls). Reads wait at most
// the read time-out; a read that times out stays pending underneath, so a frame that was half
// received when the time ran out is completed by the next read, never torn. Every other wait
// (connect, send, ping, close) has its own bound; past it the connection is cut. Pings from the
// peer are answered while reading. TLS ("wss") always verifies the server against the system's root
// store; there is no switch to turn it off.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error.hpp"
#include "net/header.hpp"

namespace velmora::net {

struct WebSocketRequest {
    std::string url;  // "ws://" or "wss://"
    // Sent first, exactly as given and in this order; the client adds only "Connection",
    // "Upgrade", "Sec-WebSocket-Version" and "Sec-WebSocket-Key" after them.
    Headers headers;
};

struct WebSocketOptions {
    int max_redirects = 3;
    // Bounds each connection attempt: TCP connect, TLS and the upgrade exchange.
    std::chrono::milliseconds connect_timeout{30'000};
    // How long a send (a message or a ping) may wait to be written; past it the connection is
    // cut, as a half-written frame cannot be resumed.
    std::chrono::milliseconds send_timeout{30'000};
    // How long a close waits for the peer's answering close frame.
    std::chrono::milliseconds close_timeout{2'000};
};

namespace ws {
struct Text {
    std::string data;
};
struct Binary {
    std::string data;
};
struct Closed {};    // the peer sent a close frame; the connection is over
struct TimedOut {};  // no whole message within the read time-out; the connection is intact
struct Failed {
    Error error;
};
}  // namespace ws

using WsReadResult = std::variant<ws::Text, ws::Binary, ws::Closed, ws::TimedOut, ws::Failed>;

class WebSocket {
  public:
    // Connects, upgrades and follows up to `max_redirects` redirects to the same scheme, host and
    // port, each with the same headers. Failures are Error::WebSocket with the client's text.
    static Result<WebSocket> connect(const WebSocketRequest& request,
                                     const WebSocketOptions& options = {});

    ~WebSocket();
    WebSocket(WebSocket&&) noexcept;
    WebSocket& operator=(WebSocket&&) noexcept;

    // Waits for one whole text or binary message, at most the read time-out.
    WsReadResult read();
    // None: reads wait without limit (the initial setting).
    void set_read_timeout(std::optional<std::chrono::milliseconds> timeout);
    std::optional<std::chrono::milliseconds> read_timeout() const;

    // Sends one text message and waits until it is written, at most the send time-out.
    Result<void> send_text(std::string_view text);
    // Sends a ping, at most the send time-out; its pong counts as heard (last_heard) while reading.
    Result<void> ping();
    // Sends a close frame without a status code and ends the connection; best effort, waiting at
    // most the close time-out for the peer's answer.
    void close();
    // When the peer was last heard from: any frame, control frames included, or part of a
    // message. The connection's opening counts as heard.
    std::chrono::steady_clock::time_point last_heard() const;

    struct Impl;

  private:
    explicit WebSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::net
