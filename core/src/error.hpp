// The one error type of the core: every fallible operation of the core library, the configuration
// and keyring code and the broker adapters returns Result<T>. The command layer shows display()
// to the user, so the display texts are part of the interface.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_error.hpp"

namespace velmora {

// An operating-system or stream I/O failure, carried with its own text.
struct IoError {
    std::string message;

    // "No such file or directory (os error 2)": the system's text and number.
    static IoError from_errno(int error_number);
};

class Error {
  public:
    enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

    static Error config(std::string text) { return {Kind::Config, std::move(text)}; }
    static Error login(std::string text) { return {Kind::Login, std::move(text)}; }
    static Error http(std::string text) { return {Kind::Http, std::move(text)}; }
    static Error websocket(std::string text) { return {Kind::WebSocket, std::move(text)}; }
    static Error json(json::JsonError failure) { return {Kind::Json, std::move(failure.message)}; }
    static Error io(IoError failure) { return {Kind::Io, std::move(failure.message)}; }
    static Error live_account_guard(std::string account, std::optional<bool> paper_money);

    Error(json::JsonError failure)
        : Error(json(std::move(failure))) {}                   // NOLINT: implicit on purpose
    Error(IoError failure) : Error(io(std::move(failure))) {}  // NOLINT: implicit on purpose

    Kind kind() const { return kind_; }
    // The carried text: the message of the textual cases, the account of the live-account guard.
    const std::string& text() const { return text_; }
    std::optional<bool> paper_money() const { return paper_money_; }

    // The text the user reads, e.g. "HTTP error: Short locate not supported".
    std::string display() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    Error(Kind kind, std::string text, std::optional<bool> paper_money = std::nullopt)
        : kind_(kind), text_(std::move(text)), paper_money_(paper_money) {}

    Kind kind_;
    std::string text_;
    std::optional<bool> paper_money_;
};

template <class T>
using Result = std::expected<T, Error>;

// --- Conversions from the failures of the HTTP and WebSocket clients --------------------------

// The server answered with a status of 400 or more: "HTTP {status} from {url}: {body}". A body
// that could not be read as text leaves the last placeholder empty.
Error http_status_error(int status, std::string_view url, std::optional<std::string_view> body);

// The kinds of request failure before an answer arrived, each with its fixed wording.
enum class TransportFailure {
    BadUrl,
    UnknownScheme,
    DnsFailed,
    InsecureRequest,
    ConnectionFailed,
    TooManyRedirects,
    BadStatus,
    BadHeader,
    NetworkError,
    MalformedProxy,
    ProxyConnect,
    ProxyCredentials,
    HttpStatus,
};
std::string_view transport_failure_text(TransportFailure failure);

// "{url}: {kind}: {detail}: {cause}", each optional part left out with its separator.
Error http_transport_error(std::optional<std::string_view> url, TransportFailure failure,
                           std::optional<std::string_view> detail,
                           std::optional<std::string_view> cause);

enum class WebSocketFailure {
    ConnectionClosed,
    AlreadyClosed,
    Io,
    Tls,
    Capacity,
    Protocol,
    WriteBufferFull,
    Utf8,
    AttackAttempt,
    Url,
    Http,
    HttpFormat,
};

// The WebSocket client's description of a failure; `detail` fills the placeholder of the kinds
// that have one (for Http: the status and its reason phrase, "403 Forbidden").
Error websocket_error(WebSocketFailure failure, std::string_view detail = {});

// A reply that is not the expected JSON surfaces as an I/O failure, not as Error::Json.
Error json_reply_error(const json::JsonError& failure);

}  // namespace velmora
