/*
 * Builds Error values and the texts users read for operating-system, HTTP, WebSocket and JSON
 * reply failures. A builder picks the Kind and writes the specifics into the text; display puts
 * the prefix of that Kind in front, so builders must leave it out or it would appear twice. The
 * functions share no state. Their switches have no default case, which lets a compiler warn when a
 * new enumerator is not handled.
 */
#include "error.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace velmora {

IoError IoError::from_errno(int error_number) {
    // The returned text may point into this buffer, so it is copied into the message before the
    // buffer goes out of scope. The code relies on the GNU variant, which returns a char pointer;
    // the POSIX one returns an int and would not compile here.
    std::array<char, 256> buffer{};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer.data(), buffer.size());
    return IoError{fmt::format("{} (os error {})", text, error_number)};
}

Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
    return {Kind::LiveAccountGuard, std::move(account), paper_money};
}

std::string Error::display() const {
    switch (kind_) {
        case Kind::Config:
            return "config error: " + text_;
        case Kind::Login:
            return "login failed: " + text_;
        case Kind::Http:
            return "HTTP error: " + text_;
        case Kind::WebSocket:
            return "WebSocket error: " + text_;
        case Kind::Json:
            return "JSON error: " + text_;
        case Kind::Io:
            return "IO error: " + text_;
        case Kind::LiveAccountGuard: {
            // Presence is tested first, because reading an empty optional is undefined. Unknown
            // and false stay distinct in the text: an unset flag prints None, a known live account
            // Some(false).
            const char* flag = !paper_money_   ? "None"
                               : *paper_money_ ? "Some(true)"
                                               : "Some(false)";
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). Set "
                "allow_live = true to trade on live accounts.",
                text_, flag);
        }
    }
    // Reached only with a value outside the enum; a function that returns a value must not run off
    // its end.
    return text_;
}

// The separator stays even without a body: status 502 with no body ends in a colon and a space.
// display then puts its own prefix in front, giving "HTTP error: HTTP 502 from ...".
Error http_status_error(int status, std::string_view url, std::optional<std::string_view> body) {
    return Error::http(fmt::format("HTTP {} from {}: {}", status, url, body.value_or("")));
}

// The views point to string literals, so they stay valid for the life of the program.
std::string_view transport_failure_text(TransportFailure failure) {
    switch (failure) {
        case TransportFailure::BadUrl:
            return "Bad URL";
        case TransportFailure::UnknownScheme:
            return "Unknown Scheme";
        case TransportFailure::DnsFailed:
            return "Dns Failed";
        case TransportFailure::InsecureRequest:
            return "Insecure request attempted with https_only set";
        case TransportFailure::ConnectionFailed:
            return "Connection Failed";
        case TransportFailure::TooManyRedirects:
            return "Too Many Redirects";
        case TransportFailure::BadStatus:
            return "Bad Status";
        case TransportFailure::BadHeader:
            return "Bad Header";
        case TransportFailure::NetworkError:
            return "Network Error";
        case TransportFailure::MalformedProxy:
            return "Malformed proxy";
        case TransportFailure::ProxyConnect:
            return "Proxy failed to connect";
        case TransportFailure::ProxyCredentials:
            return "Provided proxy credentials are incorrect";
        case TransportFailure::HttpStatus:
            return "HTTP status error";
    }
    return "Network Error";
}

// Detail and cause use the same separator, so a cause without a detail reads like a detail:
// DnsFailed with no URL and the cause "timed out" gives "Dns Failed: timed out". A part that is
// present but empty still adds its separator.
Error http_transport_error(std::optional<std::string_view> url, TransportFailure failure,
                           std::optional<std::string_view> detail,
                           std::optional<std::string_view> cause) {
    std::string text;
    if (url) {
        text += fmt::format("{}: ", *url);
    }
    text += transport_failure_text(failure);
    if (detail) {
        text += fmt::format(": {}", *detail);
    }
    if (cause) {
        text += fmt::format(": {}", *cause);
    }
    return Error::http(std::move(text));
}

// Kinds with a fixed wording ignore `detail`. The text gets a second prefix on display: Http with
// "403 Forbidden" is stored as "HTTP error: 403 Forbidden" and shown as "WebSocket error: HTTP
// error: 403 Forbidden".
Error websocket_error(WebSocketFailure failure, std::string_view detail) {
    switch (failure) {
        case WebSocketFailure::ConnectionClosed:
            return Error::websocket("Connection closed normally");
        case WebSocketFailure::AlreadyClosed:
            return Error::websocket("Trying to work with closed connection");
        case WebSocketFailure::Io:
            return Error::websocket(fmt::format("IO error: {}", detail));
        case WebSocketFailure::Tls:
            return Error::websocket(fmt::format("TLS error: {}", detail));
        case WebSocketFailure::Capacity:
            return Error::websocket(fmt::format("Space limit exceeded: {}", detail));
        case WebSocketFailure::Protocol:
            return Error::websocket(fmt::format("WebSocket protocol error: {}", detail));
        case WebSocketFailure::WriteBufferFull:
            return Error::websocket("Write buffer is full");
        case WebSocketFailure::Utf8:
            return Error::websocket("UTF-8 encoding error");
        case WebSocketFailure::AttackAttempt:
            return Error::websocket("Attack attempt detected");
        case WebSocketFailure::Url:
            return Error::websocket(fmt::format("URL error: {}", detail));
        case WebSocketFailure::Http:
            return Error::websocket(fmt::format("HTTP error: {}", detail));
        case WebSocketFailure::HttpFormat:
            return Error::websocket(fmt::format("HTTP format error: {}", detail));
    }
    return Error::websocket(std::string(detail));
}

// The Kind is Io, so callers that test for Kind::Json do not catch this case, and display starts
// with "IO error: Failed to read JSON: ".
Error json_reply_error(const json::JsonError& failure) {
    return Error::io(IoError{fmt::format("Failed to read JSON: {}", failure.message)});
}

}  // namespace velmora
