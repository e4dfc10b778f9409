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

// Runs the io_context until `done` holds. The context may have been stopped by running out of
// work before, so it is restarted first.
template <class Done>
void run_until_done(asio::io_context& ioc, Done done) {
    while (!done()) {
        if (ioc.stopped()) {
            ioc.restart();
        }
        if (ioc.run_one() == 0 && !done()) {
            return;  // nothing left that could finish it
        }
    }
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
    virtual void close(std::chrono::milliseconds wait) = 0;

    std::optional<std::chrono::milliseconds> read_timeout;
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
template <class NextLayer>
class Connection final : public WebSocket::Impl {
  public:
    template <class... Args>
    explicit Connection(std::unique_ptr<asio::ssl::context> tls, Args&&... args)
        : tls_(std::move(tls)), ws_(ioc_, std::forward<Args>(args)...) {}

    ~Connection() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        // Let every pending handler see the closed socket before the members go.
        ioc_.restart();
        ioc_.run_for(std::chrono::seconds(1));
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects and upgrades; a redirect answer is handed back for the caller to follow.
    std::variant<std::monostate, Redirect, Error> open(const WsUrl& url, const Headers& headers,
                                                       std::chrono::milliseconds timeout) {
        beast::error_code ec;
        tcp::resolver resolver(ioc_);
        const auto endpoints = resolver.resolve(url.host, url.port, ec);
        if (ec) {
            return to_error(ec);
        }
        auto& tcp_layer = beast::get_lowest_layer(ws_);
        tcp_layer.expires_after(timeout);
        if (auto failed = run_step([&](auto handler) {
                tcp_layer.async_connect(
                    endpoints, [handler](beast::error_code e, const auto&) { handler(e); });
            })) {
            return *failed;
        }
        tcp_layer.socket().set_option(tcp::no_delay(true), ec);
        if constexpr (!std::is_same_v<NextLayer, beast::tcp_stream>) {
            if (auto failed = start_tls(url)) {
                return *failed;
            }
        }
        ws_.set_option(websocket::stream_base::decorator(
            [headers](websocket::request_type& req) { rebuild_upgrade_fields(req, headers); }));
        websocket::response_type answer;
        const std::string host =
            find_header(headers, "Host") ? *find_header(headers, "Host") : url.host;
        beast::error_code upgrade_ec;
        bool done = false;
        ws_.async_handshake(answer, host, url.target, [&](beast::error_code e) {
            upgrade_ec = e;
            done = true;
        });
        run_until_done(ioc_, [&] { return done; });
        tcp_layer.expires_never();
        if (upgrade_ec == websocket::error::upgrade_declined) {
            const unsigned code = answer.result_int();
            if (code >= 300 && code <= 399 && answer.find(http::field::location) != answer.end()) {
                return Redirect{std::string(answer[http::field::location]), status_text(code)};
            }
            return websocket_error(WebSocketFailure::Http, status_text(code));
        }
        if (upgrade_ec) {
            return to_error(upgrade_ec);
        }
        return std::monostate{};
    }

    WsReadResult read() override {
        if (finished_) {
            return ws::Failed{websocket_error(WebSocketFailure::AlreadyClosed)};
        }
        if (!completed_ && !reading_) {
            start_read();
        }
        const auto done = [this] { return completed_.has_value(); };
        if (read_timeout) {
            const auto deadline = Clock::now() + *read_timeout;
            while (!done() && Clock::now() < deadline) {
                if (ioc_.stopped()) {
                    ioc_.restart();
                }
                ioc_.run_one_until(deadline);
            }
        } else {
            run_until_done(ioc_, done);
        }
        if (!completed_) {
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
        beast::error_code ec;
        bool done = false;
        ws_.async_write(asio::buffer(text.data(), text.size()),
                        [&](beast::error_code e, std::size_t) {
                            ec = e;
                            done = true;
                        });
        run_until_done(ioc_, [&] { return done; });
        if (ec) {
            return std::unexpected(to_error(ec));
        }
        return {};
    }

    void close(std::chrono::milliseconds wait) override {
        if (!finished_ && ws_.is_open()) {
            bool done = false;
            ws_.async_close(websocket::close_reason{}, [&](beast::error_code) { done = true; });
            const auto deadline = Clock::now() + wait;
            while (!done && Clock::now() < deadline) {
                if (ioc_.stopped()) {
                    ioc_.restart();
                }
                ioc_.run_one_until(deadline);
            }
        }
        finished_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

  private:
    // Starts one asynchronous step and waits for it; a failure comes back as an Error.
    template <class Start>
    std::optional<Error> run_step(Start start) {
        beast::error_code ec;
        bool done = false;
        start([&](beast::error_code e) {
            ec = e;
            done = true;
        });
        run_until_done(ioc_, [&] { return done; });
        if (ec) {
            return to_error(ec);
        }
        return std::nullopt;
    }

    std::optional<Error> start_tls(const WsUrl& url) {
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
        return run_step([&](auto handler) {
            tls_stream.async_handshake(asio::ssl::stream_base::client, handler);
        });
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

void WebSocket::close() {
    impl_->close(impl_->close_timeout);
}

}  // namespace velmora::net
