#include "net/websocket.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstring>
#include <vector>

#include "net/name_lookup.hpp"
#include "net/ws_url.hpp"

namespace velmora::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::string status_text(unsigned code) {
    const auto reason = http::obsolete_reason(static_cast<http::status>(code));
    if (reason == "<unknown-status>") {
        return fmt::format("{}", code);
    }
    return fmt::format("{} {}", code, std::string_view(reason.data(), reason.size()));
}

Error to_error(const beast::error_code& ec) {
    if (ec == websocket::error::closed) {
        return websocket_error(WebSocketFailure::ConnectionClosed);
    }
    if (ec == websocket::error::buffer_overflow || ec == websocket::error::message_too_big) {
        return websocket_error(WebSocketFailure::Capacity, ec.message());
    }
    if (ec == websocket::error::bad_frame_payload) {
        return websocket_error(WebSocketFailure::Utf8);
    }
    if (ec.category() == asio::error::get_ssl_category() ||
        ec == asio::ssl::error::stream_truncated) {
        return websocket_error(WebSocketFailure::Tls, ec.message());
    }
    if (ec == websocket::condition::handshake_failed ||
        ec == websocket::condition::protocol_violation ||
        ec.category() == http::make_error_code(http::error::end_of_stream).category()) {
        return websocket_error(WebSocketFailure::Protocol, ec.message());
    }
    return websocket_error(WebSocketFailure::Io, ec.message());
}

// Runs the io_context until `done()` holds or the deadline (none: no limit) has passed; false
// when it does not hold. Returns early when no work is left that could make it hold. The context
// may have been stopped by running out of work before, so it is restarted first.
template <class Done>
bool run_until(asio::io_context& ioc, const Done& done, std::optional<Clock::time_point> deadline) {
    while (!done()) {
        if (deadline && Clock::now() >= *deadline) {
            return false;
        }
        if (ioc.stopped()) {
            ioc.restart();
        }
        const std::size_t ran = deadline ? ioc.run_one_until(*deadline) : ioc.run_one();
        if (ran == 0 && ioc.stopped()) {
            return done();  // nothing left that could finish it
        }
    }
    return true;
}

std::optional<Clock::time_point> deadline_after(std::optional<std::chrono::milliseconds> wait) {
    if (!wait) {
        return std::nullopt;
    }
    return Clock::now() + *wait;
}

// The host's addresses, within the connect bound. Asio's own resolver cannot give up on a
// lookup that hangs: its cancel only drops lookups that have not started, and its io_context
// waits for the running one when it ends.
Result<std::vector<tcp::endpoint>> resolve(const WsUrl& url, std::chrono::milliseconds bound) {
    auto found = look_up_tcp(url.host, url.port, bound);
    if (!found) {
        return std::unexpected(websocket_error(
            WebSocketFailure::Io,
            fmt::format("cannot resolve `{}`: {}", url.host, found.error().text())));
    }
    std::vector<tcp::endpoint> endpoints;
    for (const addrinfo* address = found->get(); address != nullptr; address = address->ai_next) {
        tcp::endpoint endpoint;
        if (address->ai_addrlen <= endpoint.capacity()) {
            std::memcpy(endpoint.data(), address->ai_addr, address->ai_addrlen);
            endpoint.resize(address->ai_addrlen);
            endpoints.push_back(endpoint);
        }
    }
    return endpoints;
}

// The caller's headers in their order, then the four the protocol needs. Beast builds its own
// request with its own field order; the decorator replaces every field, keeping only the key
// that Beast will check the answer against.
void rebuild_upgrade_fields(websocket::request_type& req, const Headers& headers) {
    const std::string key(req[http::field::sec_websocket_key]);
    for (auto it = req.begin(); it != req.end();) {
        it = req.erase(it);
    }
    for (const Header& h : headers) {
        req.insert(h.name, h.value);
    }
    req.insert("Connection", "Upgrade");
    req.insert("Upgrade", "websocket");
    req.insert("Sec-WebSocket-Version", "13");
    req.insert("Sec-WebSocket-Key", key);
}

}  // namespace

struct WebSocket::Impl {
    virtual ~Impl() = default;
    virtual WsReadResult read() = 0;
    virtual Result<void> send_text(std::string_view text) = 0;
    virtual Result<void> ping() = 0;
    virtual void close() = 0;
    virtual Clock::time_point last_heard() const = 0;

    std::optional<std::chrono::milliseconds> read_timeout;
    std::chrono::milliseconds send_timeout{30'000};
    std::chrono::milliseconds close_timeout{2'000};
};

namespace {

// What one connection attempt ended with: an open connection, a redirect to follow, or a failure.
struct Redirect {
    std::string location;
    std::string status;
};

// One connection over `NextLayer` (plain TCP or TLS on TCP). The io_context and the TLS context
// are declared first so they outlive the stream and every handler that refers to it.
//
// Every blocking call runs its asynchronous step through await(): the step's outcome is owned by
// the step's handler (never by the caller's stack), one deadline rule applies, and a step still
// pending at its deadline is cancelled and drained before the call returns. Only a read that
// times out is left pending on purpose: its outcome lives in the connection, and the next read
// takes it up.
template <class NextLayer>
class Connection final : public WebSocket::Impl {
  public:
    template <class... Args>
    explicit Connection(std::unique_ptr<asio::ssl::context> tls, Args&&... args)
        : tls_(std::move(tls)), ws_(ioc_, std::forward<Args>(args)...) {}

    ~Connection() override {
        abandon();
        // Let every pending handler see the closed socket before the members go.
        ioc_.restart();
        ioc_.run();
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects and upgrades; a redirect answer is handed back for the caller to follow.
    std::variant<std::monostate, Redirect, Error> open(const WsUrl& url, const Headers& headers,
                                                       std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        auto endpoints = resolve(url, timeout);
        if (!endpoints) {
            return std::move(endpoints.error());
        }
        beast::error_code ec;
        auto& tcp_layer = beast::get_lowest_layer(ws_);
        if (auto failed = as_error(await(
                [&](auto handler) {
                    tcp_layer.async_connect(
                        *endpoints, [handler](beast::error_code e, const auto&) { handler(e); });
                },
                deadline))) {
            return *failed;
        }
        tcp_layer.socket().set_option(tcp::no_delay(true), ec);
        if constexpr (!std::is_same_v<NextLayer, beast::tcp_stream>) {
            if (auto failed = start_tls(url, deadline)) {
                return *failed;
            }
        }
        ws_.set_option(websocket::stream_base::decorator(
            [headers](websocket::request_type& req) { rebuild_upgrade_fields(req, headers); }));
        // The answer is read by the handshake, which may outlive this call's frame only until the
        // drain inside await(); it is owned like the outcome all the same.
        auto answer = std::make_shared<websocket::response_type>();
        const std::string host =
            find_header(headers, "Host") ? *find_header(headers, "Host") : url.host;
        const beast::error_code upgrade_ec = await(
            [&](auto handler) {
                ws_.async_handshake(*answer, host, url.target,
                                    [handler, answer](beast::error_code e) { handler(e); });
            },
            deadline);
        if (upgrade_ec == websocket::error::upgrade_declined) {
            const unsigned code = answer->result_int();
            if (code >= 300 && code <= 399 &&
                answer->find(http::field::location) != answer->end()) {
                return Redirect{std::string((*answer)[http::field::location]), status_text(code)};
            }
            return websocket_error(WebSocketFailure::Http, status_text(code));
        }
        if (upgrade_ec) {
            return to_error(upgrade_ec);
        }
        ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
        heard();
        return std::monostate{};
    }

    WsReadResult read() override {
        if (finished_) {
            return ws::Failed{websocket_error(WebSocketFailure::AlreadyClosed)};
        }
        if (!completed_ && !reading_) {
            start_read();
        }
        const std::size_t had = buffer_.size();
        run_until(
            ioc_, [this] { return completed_.has_value(); }, deadline_after(read_timeout));
        if (!completed_) {
            if (buffer_.size() != had) {
                heard();  // part of a long message came in
            }
            return ws::TimedOut{};
        }
        WsReadResult result = std::move(*completed_);
        completed_.reset();
        return result;
    }

    Result<void> send_text(std::string_view text) override {
        if (finished_) {
            return std::unexpected(websocket_error(WebSocketFailure::AlreadyClosed));
        }
        ws_.text(true);
        // The text is copied: a write cut off at its deadline must not read the caller's memory.
        auto data = std::make_shared<std::string>(text);
        const beast::error_code ec = await(
            [&](auto handler) {
                ws_.async_write(asio::buffer(*data),
                                [handler, data](beast::error_code e, std::size_t) { handler(e); });
            },
            Clock::now() + send_timeout);
        return written(ec);
    }

    Result<void> ping() override {
        if (finished_) {
            return std::unexpected(websocket_error(WebSocketFailure::AlreadyClosed));
        }
        const beast::error_code ec =
            await([&](auto handler) { ws_.async_ping({}, handler); }, Clock::now() + send_timeout);
        return written(ec);
    }

    void close() override {
        if (!finished_ && ws_.is_open()) {
            (void)await([&](auto handler) { ws_.async_close(websocket::close_reason{}, handler); },
                        Clock::now() + close_timeout);
        }
        abandon();
    }

    Clock::time_point last_heard() const override { return last_heard_; }

  private:
    // Starts one asynchronous step and waits for it until `deadline`. At the deadline the
    // connection is cut, which makes every pending handler run with an error, and those handlers
    // run before this returns: nothing is left pending that belongs to a call that is over. The
    // outcome is shared with the handler, so even a handler that runs later writes into memory
    // that is still alive.
    template <class Start>
    beast::error_code await(Start start, std::optional<Clock::time_point> deadline) {
        auto outcome = std::make_shared<std::optional<beast::error_code>>();
        start([outcome](beast::error_code ec) { *outcome = ec; });
        const auto done = [&outcome] { return outcome->has_value(); };
        if (run_until(ioc_, done, deadline)) {
            return **outcome;
        }
        const bool past_deadline = deadline && Clock::now() >= *deadline;
        abandon();
        run_until(ioc_, done, std::nullopt);
        return past_deadline ? beast::error_code(asio::error::timed_out)
                             : beast::error_code(asio::error::operation_aborted);
    }

    // A write that failed may have left part of a frame behind: the connection is over.
    Result<void> written(const beast::error_code& ec) {
        if (ec) {
            abandon();
            return std::unexpected(to_error(ec));
        }
        return {};
    }

    static std::optional<Error> as_error(const beast::error_code& ec) {
        if (ec) {
            return to_error(ec);
        }
        return std::nullopt;
    }

    // Ends the connection for good: pending steps complete with an error when the context runs.
    void abandon() {
        finished_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void heard() { last_heard_ = Clock::now(); }

    std::optional<Error> start_tls(const WsUrl& url, Clock::time_point deadline) {
        auto& tls_stream = ws_.next_layer();
        beast::error_code ec;
        tls_stream.set_verify_mode(asio::ssl::verify_peer, ec);
        tls_stream.set_verify_callback(asio::ssl::host_name_verification(url.host), ec);
        // Server name indication; IP literals are not sent as names.
        beast::error_code address_ec;
        asio::ip::make_address(url.host, address_ec);
        if (address_ec && !SSL_set_tlsext_host_name(tls_stream.native_handle(), url.host.c_str())) {
            return websocket_error(WebSocketFailure::Tls, "could not set the server name");
        }
        return as_error(await(
            [&](auto handler) {
                tls_stream.async_handshake(asio::ssl::stream_base::client, handler);
            },
            deadline));
    }

    void start_read() {
        reading_ = true;
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
            reading_ = false;
            if (ec == websocket::error::closed) {
                finished_ = true;
                completed_ = ws::Closed{};
            } else if (ec) {
                finished_ = true;
                completed_ = ws::Failed{to_error(ec)};
            } else {
                heard();
                std::string data = beast::buffers_to_string(buffer_.data());
                buffer_.consume(buffer_.size());
                if (ws_.got_text()) {
                    completed_ = ws::Text{std::move(data)};
                } else {
                    completed_ = ws::Binary{std::move(data)};
                }
            }
        });
    }

    asio::io_context ioc_{1};
    std::unique_ptr<asio::ssl::context> tls_;
    websocket::stream<NextLayer> ws_;
    beast::flat_buffer buffer_;
    bool reading_ = false;
    bool finished_ = false;
    std::optional<WsReadResult> completed_;
    Clock::time_point last_heard_ = Clock::now();
};

using PlainConnection = Connection<beast::tcp_stream>;
using TlsConnection = Connection<beast::ssl_stream<beast::tcp_stream>>;

// The system's root store; TLS 1.2 at least.
std::unique_ptr<asio::ssl::context> make_tls_context() {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    beast::error_code ignored;
    context->set_default_verify_paths(ignored);
    context->set_verify_mode(asio::ssl::verify_peer, ignored);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    return context;
}

std::variant<std::unique_ptr<WebSocket::Impl>, Redirect, Error> attempt(
    const WsUrl& url, const Headers& headers, std::chrono::milliseconds timeout) {
    const auto finish =
        [](auto connection,
           auto outcome) -> std::variant<std::unique_ptr<WebSocket::Impl>, Redirect, Error> {
        if (auto* redirect = std::get_if<Redirect>(&outcome)) {
            return std::move(*redirect);
        }
        if (auto* error = std::get_if<Error>(&outcome)) {
            return std::move(*error);
        }
        return std::unique_ptr<WebSocket::Impl>(std::move(connection));
    };
    if (url.secure) {
        auto tls = make_tls_context();
        auto& context = *tls;
        auto connection = std::make_unique<TlsConnection>(std::move(tls), context);
        auto outcome = connection->open(url, headers, timeout);
        return finish(std::move(connection), std::move(outcome));
    }
    auto connection = std::make_unique<PlainConnection>(nullptr);
    auto outcome = connection->open(url, headers, timeout);
    return finish(std::move(connection), std::move(outcome));
}

}  // namespace

Result<WebSocket> WebSocket::connect(const WebSocketRequest& request,
                                     const WebSocketOptions& options) {
    for (const Header& h : request.headers) {
        if (!is_valid_header_name(h.name) || !is_safe_header_value(h.value)) {
            return std::unexpected(
                websocket_error(WebSocketFailure::HttpFormat,
                                fmt::format("header `{}` is not a valid header line", h.name)));
        }
    }
    auto url = parse_ws_url(request.url);
    if (!url) {
        return std::unexpected(url.error());
    }
    WsUrl current = std::move(*url);
    for (int redirects = 0;; ++redirects) {
        auto outcome = attempt(current, request.headers, options.connect_timeout);
        if (auto* error = std::get_if<Error>(&outcome)) {
            return std::unexpected(std::move(*error));
        }
        if (auto* redirect = std::get_if<Redirect>(&outcome)) {
            if (redirects >= options.max_redirects) {
                return std::unexpected(websocket_error(WebSocketFailure::Http, redirect->status));
            }
            auto next = follow_location(current, redirect->location);
            if (!next) {
                return std::unexpected(next.error());
            }
            current = std::move(*next);
            continue;
        }
        auto impl = std::move(std::get<std::unique_ptr<Impl>>(outcome));
        impl->send_timeout = options.send_timeout;
        impl->close_timeout = options.close_timeout;
        return WebSocket(std::move(impl));
    }
}

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&&) noexcept = default;

WsReadResult WebSocket::read() {
    return impl_->read();
}

void WebSocket::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) {
    impl_->read_timeout = timeout;
}

std::optional<std::chrono::milliseconds> WebSocket::read_timeout() const {
    return impl_->read_timeout;
}

Result<void> WebSocket::send_text(std::string_view text) {
    return impl_->send_text(text);
}

Result<void> WebSocket::ping() {
    return impl_->ping();
}

void WebSocket::close() {
    impl_->close();
}

std::chrono::steady_clock::time_point WebSocket::last_heard() const {
    return impl_->last_heard();
}

}  // namespace velmora::net
