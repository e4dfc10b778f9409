// A connected DXtrade session for tests of the REST operations: a DxTradeHandle on a fake
// platform (or on a closed port) with a fixed CSRF token, tracking id and cookie, and the exact
// header lists its requests arrive with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/handle.hpp"
#include "net/header.hpp"

namespace velmora::testing::dx {

inline constexpr std::string_view kCsrfToken = "tok123";
inline constexpr std::string_view kSessionCookie = "SID=login1";

struct SessionSetup {
    std::optional<std::string> account_id = "P1";
    std::optional<std::string> route;
    std::string tracking_id = "trk-1";
};

// A handle that talks to `base_url` with the browser's user agent.
std::shared_ptr<dxtrade::DxTradeHandle> make_session(std::string base_url, SessionSetup setup = {});

// "http://127.0.0.1:{port}" for a port that was open a moment ago and is closed now.
std::string unreachable_base_url();

// Host, User-Agent, the session's 16 XHR headers, then Content-Length when a body went out.
net::Headers arrived_headers(std::uint16_t port, const dxtrade::DxTradeHandle& session,
                             std::optional<std::size_t> body_size);

// True when `text` is the display text of a refused connection to `url`, after `opening`.
bool is_connection_refused(std::string_view text, std::string_view opening, std::string_view url);

// Success when `outcome` failed because the connection to `url` was refused, its display text
// opening with `opening`.
template <class T>
::testing::AssertionResult failed_as_refused(const Result<T>& outcome, std::string_view opening,
                                             std::string_view url) {
    if (outcome) {
        return ::testing::AssertionFailure() << "succeeded";
    }
    const std::string text = outcome.error().display();
    if (!is_connection_refused(text, opening, url)) {
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velmora::testing::dx
