/*
 * Supplies a ready DxTradeHandle without running a login, together with the expectations its
 * requests are checked against. make_session() fills the handle from the fixed constants and the
 * caller's setup, and arrived_headers() rebuilds the header list from that same handle. The
 * remaining two serve the failure path, one giving an address nobody listens on and the other
 * recognising the resulting error text.
 */
#include "support/dx_session.hpp"

#include "dxtrade/headers.hpp"
#include "support/fake_dx_platform.hpp"

namespace velmora::testing::dx {

std::shared_ptr<dxtrade::DxTradeHandle> make_session(std::string base_url, SessionSetup setup) {
    dxtrade::auth::CookieJar jar;
    jar.merge_set_cookie(std::string(kSessionCookie));
    return std::make_shared<dxtrade::DxTradeHandle>(dxtrade::SessionParts{
        .agent = std::make_unique<net::HttpAgent>(
            net::HttpSettings{.user_agent = std::string(dxtrade::kUserAgent)}),
        .base_url = std::move(base_url),
        .csrf_token = std::string(kCsrfToken),
        .tracking_id = std::move(setup.tracking_id),
        .cookies = std::move(jar),
        .account_id = std::move(setup.account_id),
        .route = std::move(setup.route)});
}

std::string unreachable_base_url() {
    std::uint16_t closed_port = 0;
    {
        // Leaving this block destroys the platform, which closes its listening socket, so the port
        // has to be read inside it.
        FakeDxPlatform gone;
        closed_port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(closed_port);
}

net::Headers arrived_headers(std::uint16_t port, const dxtrade::DxTradeHandle& session,
                             std::optional<std::size_t> body_size) {
    net::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(port)},
                             {"User-Agent", std::string(dxtrade::kUserAgent)}};
    for (auto& h : session.auth_headers()) {
        expected.push_back(std::move(h));
    }
    if (body_size) {
        // Added last because the list mirrors the order of arrival. A body of zero bytes still
        // gets the header; an empty optional means no body.
        expected.push_back({"Content-Length", std::to_string(*body_size)});
    }
    return expected;
}

bool is_connection_refused(std::string_view text, std::string_view opening, std::string_view url) {
    const std::string start = std::string(opening) + std::string(url) + ": Connection Failed: ";
    // The text between the two fixed parts is left unchecked. 111 is ECONNREFUSED on Linux, so the
    // match is tied to that platform.
    return text.starts_with(start) && text.ends_with(": Connection refused (os error 111)");
}

}  // namespace velmora::testing::dx
