/*
 * Runs a loopback HTTP and WebSocket server on one background thread, and a smaller TLS server
 * that counts handshakes. An accepted connection becomes an HttpSession, which records a request
 * and then answers it from the tables, parks it, or hands its socket to a PushSession that plays a
 * script. Tests set up routes, scripts and gates from their own threads and read back copies of
 * the records, with the server's mutex between the two sides. Sessions own themselves through the
 * shared pointers in their pending handlers, so one with nothing pending closes unless a list
 * holds it. Routes and scripts have to be in place before the request that needs them arrives.
 */
#include "support/fake_dx_platform.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "diagnostics.hpp"

namespace velmora::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// --- Values --------------------------------------------------------------------------------------

std::string RecordedRequest::path() const {
    // Without a '?' find() returns npos and substr() takes the whole target; "/a?x=1" gives "/a".
    return target.substr(0, target.find('?'));
}

const std::string* RecordedRequest::header(std::string_view name) const {
    return net::find_header(headers, name);
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& h : headers) {
        names.push_back(h.name);
    }
    return names;
}

Reply Reply::text(std::string body, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::json(std::string body, int status) {
    Reply r = text(std::move(body), status);
    r.header("Content-Type", "application/json");
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.header("Location", std::move(location));
    return r;
}

Reply Reply::raw_bytes(std::string bytes) {
    Reply r;
    // handle() looks at `raw` before anything else, so the status, headers and body of such a
    // reply are not used.
    r.raw = std::move(bytes);
    return r;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.push_back(net::Header{std::move(name), std::move(value)});
    return *this;
}

PushScript& PushScript::text(std::string frame) {
    steps_.push_back({Step::Kind::Text, std::move(frame), {}});
    return *this;
}
PushScript& PushScript::partial_text(std::string fragment) {
    steps_.push_back({Step::Kind::PartialText, std::move(fragment), {}});
    return *this;
}
PushScript& PushScript::binary(std::string data) {
    steps_.push_back({Step::Kind::Binary, std::move(data), {}});
    return *this;
}
PushScript& PushScript::ping() {
    steps_.push_back({Step::Kind::Ping, {}, {}});
    return *this;
}
PushScript& PushScript::pause(std::chrono::milliseconds duration) {
    steps_.push_back({Step::Kind::Pause, {}, duration});
    return *this;
}
PushScript& PushScript::hold(std::string gate) {
    // The gate name has to be non-empty, because recheck_hold() takes empty data as the sign of a
    // hold with a condition.
    steps_.push_back({Step::Kind::Hold, std::move(gate), {}, {}});
    return *this;
}
PushScript& PushScript::hold_until(Condition condition) {
    steps_.push_back({Step::Kind::Hold, {}, {}, std::move(condition)});
    return *this;
}
PushScript& PushScript::close() {
    steps_.push_back({Step::Kind::Close, {}, {}});
    return *this;
}
PushScript& PushScript::never_read() {
    // A property of the whole channel and not a step: it holds from the start wherever it stands
    // in the chain.
    reads_ = false;
    return *this;
}
PushScript& PushScript::append(const PushScript& more) {
    // Copies the steps alone; a never_read() set on `more` does not carry over.
    steps_.insert(steps_.end(), more.steps().begin(), more.steps().end());
    return *this;
}
PushScript& PushScript::drop() {
    steps_.push_back({Step::Kind::Drop, {}, {}});
    return *this;
}

namespace {

std::string gzip_compress(std::string_view data) {
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer in place of its own
    // format.
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // The output has to fit in full, since deflate() is called just once with Z_FINISH. The spare
    // bytes are cut off again by the resize to total_out.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A failing script or handler must not take the test process down from the server's thread.
void run_guarded(asio::io_context& ioc) {
    // An exception leaves run() without stopping the context, so run() can be entered again and
    // the other connections carry on. The loop ends when run() returns normally, after stop() or
    // when no work is left.
    for (;;) {
        try {
            ioc.run();
            return;
        } catch (const std::exception& e) {
            diagnostics::write_line(std::string("[fake-platform] handler failed: ") + e.what());
        }
    }
}

RecordedRequest record_of(const http::request<http::string_body>& req) {
    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    for (const auto& field : req) {
        rec.headers.push_back(
            net::Header{std::string(field.name_string()), std::string(field.value())});
    }
    rec.body = req.body();
    return rec;
}

http::response<http::string_body> response_of(const Reply& reply, bool keep_alive) {
    http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
    for (const auto& h : reply.headers) {
        // insert() keeps earlier fields of the same name, where set() would replace them, so a
        // reply can carry several Set-Cookie headers.
        res.insert(h.name, h.value);
    }
    if (reply.gzip) {
        res.insert(http::field::content_encoding, "gzip");
        res.body() = gzip_compress(reply.body);
    } else {
        res.body() = reply.body;
    }
    res.keep_alive(keep_alive);
    // Derives Content-Length from the body, so it has to follow the choice between the plain and
    // the compressed one.
    res.prepare_payload();
    return res;
}

}  // namespace

// --- The server
// ------------------------------------------------------------------------------------

struct ChannelState {
    // Shared by the server's channel list and the PushSession, so a test can still read the record
    // after the session is gone.
    PushChannelRecord record;
};

// A push channel waiting at a hold: it looks again whenever a gate opens.
struct HoldWaiter {
    virtual ~HoldWaiter() = default;
    virtual void recheck_hold() = 0;
};

struct FakeDxPlatform::Server {
    // Declared first and so destroyed last: the acceptor and the sessions parked in the lists
    // below hold sockets that belong to this context.
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    std::thread thread;

    // Guards the tables below and the records inside `channels`, apart from the two lists marked
    // for the server's thread. It is not recursive, so no function that locks it may be called
    // while it is held.
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::map<std::string, Handler> upgrade_answers;
    // Taken from the front, one per upgrade request, whatever path the request names.
    std::deque<PushScript> scripts;
    std::vector<RecordedRequest> requests;
    std::vector<std::shared_ptr<ChannelState>> channels;
    std::set<std::string, std::less<>> open_gates;
    // Weak, so that waiting at a hold does not keep a channel alive. Its pending read does that,
    // or `silent_channels` if it never reads.
    std::vector<std::weak_ptr<HoldWaiter>> holding;
    std::set<std::pair<std::string, std::string>> held_routes;
    std::vector<std::shared_ptr<void>> held_sessions;    // used on the server's thread only
    std::vector<std::shared_ptr<void>> silent_channels;  // the same
    int accepted = 0;

    void accept();
    // On the server's thread: every channel still waiting at a hold looks at its gate again.
    void recheck_holds() {
        // Strong pointers are gathered under the lock and called after it is released, because
        // recheck_hold() locks the same mutex. A channel that has passed its hold stays listed
        // until it is destroyed, which is harmless: its `hold_` is null and the call returns at
        // once.
        std::vector<std::shared_ptr<HoldWaiter>> waiters;
        {
            const std::lock_guard lock(mutex);
            std::erase_if(holding, [](const auto& weak) { return weak.expired(); });
            for (const auto& weak : holding) {
                if (auto waiter = weak.lock()) {
                    waiters.push_back(std::move(waiter));
                }
            }
        }
        for (const auto& waiter : waiters) {
            waiter->recheck_hold();
        }
    }
};

namespace {

class PushSession final : public HoldWaiter, public std::enable_shared_from_this<PushSession> {
  public:
    PushSession(FakeDxPlatform::Server& server, beast::tcp_stream stream, PushScript script,
                std::shared_ptr<ChannelState> state)
        : server_(server),
          ws_(std::move(stream)),
          script_(std::move(script)),
          state_(std::move(state)),
          timer_(ws_.get_executor()) {}

    void start(http::request<http::string_body> req) {
        auto self = shared_from_this();
        // Captures a bare `this` because the callback is stored in `ws_`, a member; a shared
        // pointer here would keep the session alive forever. Beast calls it from within a read, so
        // a channel that never reads counts no pongs.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) {
                {
                    const std::lock_guard lock(server_.mutex);
                    ++state_->record.pongs;
                }
                // Not from inside the read operation: a passed hold may start a write.
                asio::post(ws_.get_executor(), [weak = weak_from_this()] {
                    if (auto session = weak.lock()) {
                        session->recheck_hold();
                    }
                });
            }
        });
        req_ = std::move(req);
        ws_.async_accept(req_, [self](beast::error_code ec) {
            if (ec) {
                self->mark_ended();
                return;
            }
            // Reading starts before the first step and runs alongside the script, so client
            // messages and pongs are noticed while the script writes, pauses or waits.
            if (self->script_.reads()) {
                self->read_loop();
            } else {
                self->server_.silent_channels.push_back(self);  // no pending read keeps it
            }
            self->next_step();
        });
    }

  private:
    void read_loop() {
        auto self = shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
            if (ec) {
                const std::lock_guard lock(self->server_.mutex);
                // This error means the WebSocket close handshake took place. A connection cut
                // without one sets `ended` alone.
                if (ec == websocket::error::closed) {
                    self->state_->record.closed_by_client = true;
                }
                self->state_->record.ended = true;
                return;
            }
            {
                const std::lock_guard lock(self->server_.mutex);
                // Binary messages are dropped without a record, though they still lead to the
                // recheck below.
                if (self->ws_.got_text()) {
                    self->state_->record.received.push_back(
                        beast::buffers_to_string(self->buffer_.data()));
                }
            }
            // async_read() appends to the buffer, so without this the next message would be
            // recorded with the previous one in front of it.
            self->buffer_.consume(self->buffer_.size());
            // A hold may be waiting for the message just recorded, and no gate opens to announce
            // it.
            self->recheck_hold();
            self->read_loop();
        });
    }

    void next_step() {
        // The end of the script does not close the connection: the read loop goes on until the
        // client leaves. A script that should end the connection needs a close or drop step.
        if (step_ >= script_.steps().size()) {
            const std::lock_guard lock(server_.mutex);
            state_->record.script_done = true;
            return;
        }
        // `step_` moves on before the step runs, so once the step completes it equals the number
        // of steps done: 1 after the first. The reference stays valid through the asynchronous
        // write, and for `hold_`, because `script_` is not changed after construction.
        const auto& step = script_.steps()[step_++];
        auto self = shared_from_this();
        // The trailing pack lets one handler serve writes, which also report a byte count, and
        // pings and timers, which do not. Starting the next step from here keeps to one write at a
        // time, as Beast requires.
        auto then = [self](beast::error_code ec, auto&&...) {
            if (ec) {
                self->mark_ended();
                return;
            }
            self->count_step_done();
            self->next_step();
        };
        using Kind = PushScript::Step::Kind;
        switch (step.kind) {
            case Kind::Text:
                ws_.text(true);
                ws_.async_write(asio::buffer(step.data), then);
                break;
            case Kind::PartialText:
                ws_.text(true);
                // `false` leaves the message unfinished. A following text step then sends the
                // final fragment of the same message, so partial_text("ab") and text("cd") reach
                // the client as "abcd".
                ws_.async_write_some(false, asio::buffer(step.data), then);
                break;
            case Kind::Binary:
                ws_.binary(true);
                ws_.async_write(asio::buffer(step.data), then);
                break;
            case Kind::Ping:
                ws_.async_ping({}, then);
                break;
            case Kind::Pause:
                timer_.expires_after(step.pause);
                timer_.async_wait(then);
                break;
            case Kind::Hold: {
                // Registered before the gate is looked at. The look below is needed too, since a
                // gate opened earlier sends no further notice and the channel would wait for good.
                hold_ = &step;
                {
                    const std::lock_guard lock(server_.mutex);
                    state_->record.holding = true;
                    state_->record.held_at = step.data;
                    server_.holding.push_back(weak_from_this());
                }
                recheck_hold();
                break;
            }
            case Kind::Close:
                // Neither a close nor a drop goes on to next_step(), so steps placed after one are
                // not played, and `steps_done` does not count it.
                ws_.async_close(websocket::close_code::normal,
                                [self](beast::error_code) { self->mark_ended(); });
                break;
            case Kind::Drop: {
                beast::error_code ignored;
                // Ends the TCP connection without a WebSocket close frame, so the client sees it
                // break off. Errors are ignored because the peer may be gone already.
                beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(ws_).socket().close(ignored);
                mark_ended();
                break;
            }
        }
    }

  public:
    // On the server's thread, whenever a gate opened or the client sent something.
    void recheck_hold() override {
        // Calls arrive for client messages, pongs and opened gates alike, mostly while the channel
        // is not waiting at a hold.
        if (hold_ == nullptr) {
            return;
        }
        {
            const std::lock_guard lock(server_.mutex);
            // The condition runs with the mutex held, so it may look at the record it is given but
            // must not call the platform's accessors, which lock the same mutex.
            const bool passes = hold_->data.empty() ? hold_->until(state_->record)
                                                    : server_.open_gates.contains(hold_->data);
            if (!passes) {
                return;
            }
            state_->record.holding = false;
            state_->record.held_at.clear();
            // A hold does not complete through the handler in next_step(), so it is counted here.
            state_->record.steps_done = step_;
        }
        // Cleared before next_step(), which may set it to the next hold straight away; clearing it
        // afterwards would strand the channel there. Both happen outside the lock because
        // next_step() takes it.
        hold_ = nullptr;
        next_step();
    }

  private:
    void count_step_done() {
        const std::lock_guard lock(server_.mutex);
        state_->record.steps_done = step_;
    }

    void mark_ended() {
        const std::lock_guard lock(server_.mutex);
        // Set here too, so a test waiting for `script_done` is released when a channel breaks off
        // early. `steps_done` tells how far the script got.
        state_->record.script_done = true;
        state_->record.ended = true;
    }

    FakeDxPlatform::Server& server_;
    websocket::stream<beast::tcp_stream> ws_;
    PushScript script_;
    std::shared_ptr<ChannelState> state_;
    // Takes its executor from `ws_` in the constructor, so it has to be declared after it.
    asio::steady_timer timer_;
    http::request<http::string_body> req_;
    beast::flat_buffer buffer_;
    std::size_t step_ = 0;
    const PushScript::Step* hold_ = nullptr;  // the hold the channel waits at
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(FakeDxPlatform::Server& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)) {}

    void read_request() {
        // A fresh message keeps fields of the previous request out of this one. `buffer_` is kept,
        // as it may already hold the first bytes of the next request.
        req_ = {};
        auto self = shared_from_this();
        http::async_read(stream_, buffer_, req_, [self](beast::error_code ec, std::size_t) {
            if (ec) {
                return;  // the client went away
            }
            self->handle();
        });
    }

  private:
    void handle() {
        RecordedRequest rec = record_of(req_);
        Handler handler;
        std::optional<PushScript> script;
        std::shared_ptr<ChannelState> channel;
        {
            // The lock covers the lookups alone. The handler is copied out and called after the
            // release, so it may use the platform's own functions, and replacing its route
            // meanwhile does not affect it.
            const std::lock_guard lock(server_.mutex);
            server_.requests.push_back(rec);
            // The request is recorded before it is parked, so a test can wait for it to show up.
            // With no read or write pending, the list entry is what keeps the session and its open
            // socket alive.
            if (server_.held_routes.contains({rec.method, rec.path()})) {
                server_.held_sessions.push_back(shared_from_this());
                return;
            }
            if (websocket::is_upgrade(req_)) {
                // An answer registered for the path wins over a queued script and leaves that
                // script for a later upgrade.
                if (auto it = server_.upgrade_answers.find(rec.path());
                    it != server_.upgrade_answers.end()) {
                    handler = it->second;
                } else if (!server_.scripts.empty()) {
                    script = std::move(server_.scripts.front());
                    server_.scripts.pop_front();
                    channel = std::make_shared<ChannelState>();
                    channel->record.upgrade = rec;
                    server_.channels.push_back(channel);
                }
            } else if (auto it = server_.routes.find({rec.method, rec.path()});
                       it != server_.routes.end()) {
                handler = it->second;
            }
        }
        // The socket moves to the push session, and this HTTP session goes away once the current
        // handler returns.
        if (script) {
            std::make_shared<PushSession>(server_, std::move(stream_), std::move(*script),
                                          std::move(channel))
                ->start(std::move(req_));
            return;
        }
        Reply reply;
        if (handler) {
            // If the handler throws, run_guarded() logs it and the connection closes without a
            // reply, since nothing else holds the session.
            reply = handler(rec);
        } else if (websocket::is_upgrade(req_)) {
            reply = Reply::text("no push channel scripted", 503);
        } else {
            reply = Reply::text("not found", 404);
        }
        if (reply.raw) {
            write_raw(std::move(*reply.raw));
            return;
        }
        write(response_of(reply, req_.keep_alive()));
    }

    void write_raw(std::string bytes) {
        // Kept in a member, like `res_` below, because the asynchronous write reads from it after
        // this function has returned.
        raw_ = std::move(bytes);
        auto self = shared_from_this();
        asio::async_write(stream_, asio::buffer(raw_), [self](beast::error_code ec, std::size_t) {
            if (!ec) {
                // The connection stays open whatever the raw bytes announced, so a reply that
                // stops short of its Content-Length leaves the client waiting instead of seeing a
                // close.
                self->read_request();
            }
        });
    }

    void write(http::response<http::string_body> res) {
        res_ = std::move(res);
        auto self = shared_from_this();
        http::async_write(stream_, res_, [self](beast::error_code ec, std::size_t) {
            if (ec || !self->res_.keep_alive()) {
                beast::error_code ignored;
                // Signals the end of the stream after the response. The socket itself closes when
                // the session is released on return.
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read_request();
        });
    }

    FakeDxPlatform::Server& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    std::string raw_;
};

}  // namespace

void FakeDxPlatform::Server::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            return;  // the acceptor was closed
        }
        {
            const std::lock_guard lock(mutex);
            ++accepted;
        }
        std::make_shared<HttpSession>(*this, std::move(socket))->read_request();
        accept();
    });
}

FakeDxPlatform::FakeDxPlatform() : server_(std::make_unique<Server>()) {
    // Port 0 lets the system pick a free port, so several platforms can run side by side; port()
    // reads the choice back.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    server_->acceptor.open(endpoint.protocol());
    server_->acceptor.set_option(asio::socket_base::reuse_address(true));
    server_->acceptor.bind(endpoint);
    server_->acceptor.listen();
    // The first accept has to be queued before the thread starts, because run() returns at once
    // when it has no work. As the socket already listens, clients can connect as soon as the
    // constructor returns.
    server_->accept();
    server_->thread = std::thread([server = server_.get()] { run_guarded(server->ioc); });
}

FakeDxPlatform::~FakeDxPlatform() {
    // stop() makes run() return without finishing pending operations. After the join no handler
    // runs any more, so the server can be destroyed without locking.
    server_->ioc.stop();
    server_->thread.join();
}

std::uint16_t FakeDxPlatform::port() const {
    return server_->acceptor.local_endpoint().port();
}

std::string FakeDxPlatform::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void FakeDxPlatform::route(std::string_view method, std::string_view path, Handler handler) {
    const std::lock_guard lock(server_->mutex);
    // Registering the same method and path again replaces the handler, from the next request on.
    server_->routes[{std::string(method), std::string(path)}] = std::move(handler);
}

void FakeDxPlatform::route(std::string_view method, std::string_view path, Reply reply) {
    // Hands out a copy each time, because handle() moves the raw bytes out of the reply it gets.
    route(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeDxPlatform::hold(std::string_view method, std::string_view path) {
    const std::lock_guard lock(server_->mutex);
    // Applies to all later requests for the route, even one with a handler; drop_held() ends the
    // parked sessions but does not lift the hold.
    server_->held_routes.emplace(std::string(method), std::string(path));
}

void FakeDxPlatform::drop_held() {
    // The parked sessions belong to the server's thread, so the clearing is posted there, and
    // waiting for it keeps `dropped` alive for the lambda. Calling this from a handler would block
    // the very thread it waits for.
    std::promise<void> dropped;
    asio::post(server_->ioc, [this, &dropped] {
        server_->held_sessions.clear();  // each session closes its socket as it goes
        dropped.set_value();
    });
    dropped.get_future().wait();
}

void FakeDxPlatform::answer_upgrade(std::string_view path, Handler handler) {
    const std::lock_guard lock(server_->mutex);
    server_->upgrade_answers[std::string(path)] = std::move(handler);
}

void FakeDxPlatform::add_push_channel(PushScript script) {
    const std::lock_guard lock(server_->mutex);
    server_->scripts.push_back(std::move(script));
}

void FakeDxPlatform::open_gate(std::string_view gate) {
    {
        const std::lock_guard lock(server_->mutex);
        // Gates stay open, so one opened before a channel reaches its hold lets that channel
        // straight through. The recheck is posted because sessions may be touched on the server's
        // thread only.
        server_->open_gates.emplace(gate);
    }
    asio::post(server_->ioc, [server = server_.get()] { server->recheck_holds(); });
}

std::vector<RecordedRequest> FakeDxPlatform::requests() const {
    const std::lock_guard lock(server_->mutex);
    return server_->requests;
}

std::vector<RecordedRequest> FakeDxPlatform::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    // requests() returns a copy, so its elements can be moved from without touching the server's
    // log.
    for (auto& r : requests()) {
        if (r.path() == path) {
            matching.push_back(std::move(r));
        }
    }
    return matching;
}

std::vector<PushChannelRecord> FakeDxPlatform::push_channels() const {
    const std::lock_guard lock(server_->mutex);
    std::vector<PushChannelRecord> records;
    for (const auto& channel : server_->channels) {
        records.push_back(channel->record);
    }
    return records;
}

int FakeDxPlatform::connections_accepted() const {
    const std::lock_guard lock(server_->mutex);
    return server_->accepted;
}

bool FakeDxPlatform::wait_until(const std::function<bool(const FakeDxPlatform&)>& condition,
                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Called without the lock, so the condition is free to use the accessors. It is checked before
    // the deadline, hence at least once even with a zero timeout, and the 10 ms sleep may carry
    // the wait slightly past it.
    while (!condition(*this)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// --- The self-signed TLS listener --------------------------------------------------------------

namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

// A fresh P-256 key and a certificate for 127.0.0.1 and localhost, signed by itself. Made in
// memory at every start, so no key is ever stored.
void install_self_signed(asio::ssl::context& context) {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Deleter> cert(X509_new());
    if (!key || !cert) {
        throw std::runtime_error("could not create a key or certificate");
    }
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Backdated by a minute so that a small clock difference does not make it not yet valid; it
    // expires an hour after the start.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which is what makes the certificate self-issued.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3{};
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match the host against this extension, and an IP address needs an entry of its own
    // kind beside the DNS name.
    if (X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
        X509_add_ext(cert.get(), san, -1);
        // X509_add_ext() stores a copy, so the extension made here still has to be freed.
        X509_EXTENSION_free(san);
    }
    // The signature covers the fields set above, so it has to come after the last of them.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    // The context takes its own references to the certificate and key, so both owners here may
    // release theirs on return.
    SSL_CTX_use_certificate(context.native_handle(), cert.get());
    SSL_CTX_use_PrivateKey(context.native_handle(), key.get());
}

}  // namespace

struct SelfSignedTlsServer::Server {
    asio::io_context ioc{1};
    asio::ssl::context context{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    // Atomic because the server's thread counts while a test reads; this server has no mutex.
    std::atomic<int> handshakes{0};

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) {
                return;
            }
            auto stream = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(
                beast::tcp_stream(std::move(socket)), context);
            // The captured pointer keeps the stream alive during the handshake. Afterwards nothing
            // holds it and the connection closes, so no request is ever answered here.
            stream->async_handshake(asio::ssl::stream_base::server,
                                    [this, stream](beast::error_code handshake_ec) {
                                        if (!handshake_ec) {
                                            ++handshakes;
                                        }
                                    });
            // Queued without waiting for the handshake, so a client that stalls in it does not
            // block the next one.
            accept();
        });
    }
};

SelfSignedTlsServer::SelfSignedTlsServer() : server_(std::make_unique<Server>()) {
    // Has to precede the first accept, as the streams are created from this context and present
    // its certificate.
    install_self_signed(server_->context);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    server_->acceptor.open(endpoint.protocol());
    server_->acceptor.bind(endpoint);
    server_->acceptor.listen();
    server_->accept();
    server_->thread = std::thread([server = server_.get()] { run_guarded(server->ioc); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    server_->ioc.stop();
    server_->thread.join();
}

std::uint16_t SelfSignedTlsServer::port() const {
    return server_->acceptor.local_endpoint().port();
}

int SelfSignedTlsServer::completed_handshakes() const {
    return server_->handshakes.load();
}

}  // namespace velmora::testing
