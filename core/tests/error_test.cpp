/*
 * Pins the exact text that each kind of Error shows to a user. The first test builds errors
 * through the factory functions and compares display() with full literals. The later ones start
 * from HTTP, WebSocket, JSON and IO failures and check which kind they turn into and how the parts
 * are joined. The tests share no state and run in any order.
 */
#include "error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace velmora {
namespace {

TEST(ErrorDisplay, EveryCaseHasItsOwnPrefix) {
    struct Case {
        Error error;
        const char* text;
    };
    // The prefix is added even when the message already starts with the same words, so "Login
    // failed: bad" shows as "login failed: Login failed: bad". The guard cases cover the three
    // states of the paper flag: nullopt prints None, false prints Some(false) and true prints
    // Some(true).
    const Case cases[] = {
        {Error::config("No config loaded"), "config error: No config loaded"},
        {Error::login("Login failed: bad"), "login failed: Login failed: bad"},
        {Error::http("Short locate not supported"), "HTTP error: Short locate not supported"},
        {Error::websocket("Connection closed normally"),
         "WebSocket error: Connection closed normally"},
        {Error::json(json::JsonError{"missing field `x`"}), "JSON error: missing field `x`"},
        {Error::io(IoError{"broken pipe"}), "IO error: broken pipe"},
        {Error::live_account_guard("unknown", std::nullopt),
         "live account guard: account unknown is not a paper account (paperMoney=None). Set "
         "allow_live = true to trade on live accounts."},
        {Error::live_account_guard("L1", false),
         "live account guard: account L1 is not a paper account (paperMoney=Some(false)). Set "
         "allow_live = true to trade on live accounts."},
        {Error::live_account_guard("L2", true),
         "live account guard: account L2 is not a paper account (paperMoney=Some(true)). Set "
         "allow_live = true to trade on live accounts."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.text);
    }
}

TEST(ErrorConversions, HttpFailures) {
    EXPECT_EQ(http_status_error(500, "https://h/x", "").display(),
              "HTTP error: HTTP 500 from https://h/x: ");
    EXPECT_EQ(http_status_error(404, "https://h/x", "not found").display(),
              "HTTP error: HTTP 404 from https://h/x: not found");
    // A missing body reads the same as an empty one: the colon and the space after the URL stay.
    EXPECT_EQ(http_status_error(502, "https://h/x", std::nullopt).display(),
              "HTTP error: HTTP 502 from https://h/x: ");
    // The parts are joined with ": " and absent ones are left out together with their separator,
    // so neither call below shows a doubled or dangling colon.
    EXPECT_EQ(http_transport_error("https://h/x", TransportFailure::ConnectionFailed, std::nullopt,
                                   "Connection refused")
                  .display(),
              "HTTP error: https://h/x: Connection Failed: Connection refused");
    EXPECT_EQ(
        http_transport_error(std::nullopt, TransportFailure::BadUrl, "empty host", std::nullopt)
            .display(),
        "HTTP error: Bad URL: empty host");
    EXPECT_EQ(transport_failure_text(TransportFailure::InsecureRequest),
              "Insecure request attempted with https_only set");
}

TEST(ErrorConversions, WebSocketFailures) {
    EXPECT_EQ(websocket_error(WebSocketFailure::Http, "403 Forbidden").display(),
              "WebSocket error: HTTP error: 403 Forbidden");
    EXPECT_EQ(websocket_error(WebSocketFailure::ConnectionClosed).display(),
              "WebSocket error: Connection closed normally");
    EXPECT_EQ(websocket_error(WebSocketFailure::Tls, "certificate verify failed").display(),
              "WebSocket error: TLS error: certificate verify failed");
}

TEST(ErrorConversions, JsonReplyIsAnIoFailureAndPlainFailuresConvertImplicitly) {
    EXPECT_EQ(json_reply_error(json::JsonError{"expected value"}).display(),
              "IO error: Failed to read JSON: expected value");
    // Copy-initialization compiles only while the converting constructor is not explicit.
    const Error from_json = json::JsonError{"duplicate field `symbol`"};
    EXPECT_EQ(from_json.kind(), Error::Kind::Json);
    const Error from_io = IoError::from_errno(ENOENT);
    EXPECT_EQ(from_io.kind(), Error::Kind::Io);
    // Only the number is checked, because the wording before it comes from the platform; ENOENT is
    // 2.
    EXPECT_NE(from_io.display().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace velmora
