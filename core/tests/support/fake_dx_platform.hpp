// A loopback stand-in for a DXtrade platform, for tests: an HTTP/1.1 server on 127.0.0.1 (a free
// port) with a route table of scripted replies, and WebSocket push channels that each play a
// script of frames. It records every request it receives — method, target, headers in arrival
// order, body — and what the client sends on each push channel, so tests assert on bytes.
// It serves on its own thread; the object stops it and joins it when destroyed. Routes, scripts
// and the recorded requests may be used from the test's thread at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/header.hpp"

namespace velmora::testing {

struct RecordedRequest {
    std::string method;
    std::string target;    // path and query, as sent
    net::Headers headers;  // in the order received, names as written
    std::string body;

    std::string path() const;  // the target without its query
    const std::string* header(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

struct Reply {
    int status = 200;
    net::Headers headers;  // sent in this order; Content-Length is added
    std::string body;
    bool gzip = false;  // the body goes out gzip-compressed with "Content-Encoding: gzip"
    // When set, these bytes are the whole answer, sent exactly as they are (a reply no server
    // library would write); the connection then waits for the next request.
    std::optional<std::string> raw;

    static Reply text(std::string body, int status = 200);
    static Reply json(std::string body, int status = 200);
    static Reply redirect(std::string location, int status = 302);
    static Reply raw_bytes(std::string bytes);
    Reply& header(std::string name, std::string value);
    Reply& set_cookie(std::string set_cookie_value) {
        return header("Set-Cookie", std::move(set_cookie_value));
    }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

struct PushChannelRecord;

// What an accepted push channel does, step by step, once the upgrade is done. After the last
// step the channel stays open and keeps recording until the client closes it.
// A test that checks an order of events holds the next step until the event happened (hold,
// hold_until) instead of pausing for a guessed time: a loaded machine then changes how long a
// test takes, never what it sees.
class PushScript {
  public:
    using Condition = std::function<bool(const PushChannelRecord&)>;

    struct Step {
        enum class Kind { Text, PartialText, Binary, Ping, Pause, Hold, Close, Drop } kind;
        std::string data;  // the frame; for Hold, the gate's name (empty: `until` decides)
        std::chrono::milliseconds pause{0};
        Condition until;  // for Hold without a gate
    };

    PushScript& text(std::string frame);
    // The first fragment of a text message; the next text() step finishes it.
    PushScript& partial_text(std::string fragment);
    PushScript& binary(std::string data);
    PushScript& ping();
    PushScript& pause(std::chrono::milliseconds duration);
    // Waits until the gate named `gate` is opened (FakeDxPlatform::open_gate): by the test once
    // the client did what must come first, or by a route's handler as the client's request
    // arrives. A gate stays open, so a later hold on it passes at once.
    PushScript& hold(std::string gate);
    // Waits until what the channel recorded from the client satisfies `condition`.
    PushScript& hold_until(Condition condition);
    PushScript& close();                         // a close frame (normal closure)
    PushScript& drop();                          // the TCP connection cut without a close frame
    PushScript& append(const PushScript& more);  // the steps of `more`, after these
    // The channel never reads what the client sends: no pong, no answer to a close, and once the
    // socket buffers are full the client's writes wait. A platform that hangs with its
    // connection open.
    PushScript& never_read();

    const std::vector<Step>& steps() const { return steps_; }
    bool reads() const { return reads_; }

  private:
    std::vector<Step> steps_;
    bool reads_ = true;
};

// What happened on one accepted push channel, as seen by the platform.
struct PushChannelRecord {
    RecordedRequest upgrade;
    std::vector<std::string> received;  // text messages from the client
    int pongs = 0;                      // pong frames from the client
    bool script_done = false;
    std::size_t steps_done = 0;  // steps played out (a write counts once the bytes were sent)
    std::string held_at;         // the gate a hold waits for ("" for a condition), while it waits
    bool holding = false;
    bool closed_by_client = false;  // the client sent a close frame
    bool ended = false;             // the connection is gone
};

class FakeDxPlatform {
  public:
    FakeDxPlatform();
    ~FakeDxPlatform();
    FakeDxPlatform(const FakeDxPlatform&) = delete;
    FakeDxPlatform& operator=(const FakeDxPlatform&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:{port}"

    // Requests with this method and path (query ignored) get the handler's reply; a later route
    // for the same pair replaces the earlier one. Unrouted requests get 404 "not found".
    void route(std::string_view method, std::string_view path, Handler handler);
    void route(std::string_view method, std::string_view path, Reply reply);
    // Requests with this method and path are recorded and never answered; their connections stay
    // open until drop_held() or the platform's end. Takes precedence over a route.
    void hold(std::string_view method, std::string_view path);
    // Closes every connection held so far without an answer.
    void drop_held();
    // WebSocket upgrades to this path are answered with the handler's reply (a redirect, a
    // refusal) instead of being accepted.
    void answer_upgrade(std::string_view path, Handler handler);
    // Every other upgrade is accepted and plays the next queued script; with none left, it is
    // refused with 503.
    void add_push_channel(PushScript script);

    // Every request so far, HTTP and upgrade alike, in arrival order.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::vector<PushChannelRecord> push_channels() const;
    // How many TCP connections the platform has accepted so far.
    int connections_accepted() const;

    // Opens a gate of PushScript::hold; any thread, a route's handler too.
    void open_gate(std::string_view gate);

    // Polls `condition` until it holds or the time is up; true when it held. The time-out is
    // against hangs only: a passing test never waits it out.
    bool wait_until(const std::function<bool(const FakeDxPlatform&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    struct Server;

  private:
    std::unique_ptr<Server> server_;
};

// A TLS listener on 127.0.0.1 with a self-signed certificate made at start (for 127.0.0.1 and
// "localhost"). It never gets past the TLS handshake with a client that verifies servers, which
// is all it is for.
class SelfSignedTlsServer {
  public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    std::uint16_t port() const;
    int completed_handshakes() const;

    struct Server;

  private:
    std::unique_ptr<Server> server_;
};

}  // namespace velmora::testing
