// The connected DXtrade session: the HTTP agent, the cookie jar, the CSRF token and tracking id
// of the login, and the account the session trades. The command layer shares it across worker
// threads. The jar and the account id have a lock each, never held together and never held
// across network I/O: an account switch copies the jar's header before its exchange and merges
// the reply's cookies after it, so a switch that is never answered blocks no other request.
// The REST operations live in dxtrade/rest/, one file per concern; the handle forwards to them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broker/broker_handle.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/login_end.hpp"
#include "dxtrade/rest/request_id.hpp"
#include "dxtrade/session_answer.hpp"
#include "net/http_client.hpp"

namespace velmora::dxtrade {

// What connect hands over to the handle; every field is fixed at connect time except the jar
// and the account id.
struct SessionParts {
    std::unique_ptr<net::HttpAgent> agent;
    std::string base_url;  // without a trailing "/"
    std::string csrf_token;
    std::string tracking_id;
    auth::CookieJar cookies;
    std::optional<std::string> account_id;
    std::optional<std::string> route;  // the default order route for stocks
    bool allow_live = false;
    // Shared with the session's stream thread; none: the handle makes its own.
    std::shared_ptr<LoginEnd> login_end;
};

class DxTradeHandle final : public BrokerHandle {
  public:
    explicit DxTradeHandle(SessionParts parts);

    // The 16 headers of the session's XHR requests, with the jar as it is now.
    net::Headers auth_headers() const;
    // The account the session trades; none when no account was ever known.
    std::optional<std::string> account_id() const;
    const std::optional<std::string>& route() const { return route_; }
    const std::string& base_url() const { return base_url_; }
    const std::string& tracking_id() const { return tracking_id_; }
    // The request numbers of this session's orders and closes, each handed out once per round.
    rest::RequestNumbers& request_numbers() const { return request_numbers_; }

    // Sends a request of the session with `headers` (a set from auth_headers) set on it, in
    // their order, and reads its answer by the session's one rule (session_answer.hpp): only a
    // GET follows a redirect, every other request changes the platform and fails on a page, and
    // a 401 or a redirect to the login page ends the login. Holds no lock while the request runs.
    net::HttpResult send(net::HttpRequest request, const net::Headers& headers) const;
    // As send, for a request other than a GET that changes nothing on the platform: any success
    // answer stands.
    net::HttpResult send_query(net::HttpRequest request, const net::Headers& headers) const;
    // As send, with the XHR headers built for this request.
    net::HttpResult send_with_session(net::HttpRequest request) const;

    Result<std::string> place_order(const OrderRequest& order) override;
    Result<std::string> cancel_order(std::string_view account_id,
                                     std::string_view order_chain_id) override;
    Result<std::string> close_position(std::string_view position_code,
                                       std::string_view symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override;
    Result<Instrument> get_instrument_info(std::string_view symbol) override;
    // Switches the platform's session; a refusal or a failed exchange leaves the account id.
    Result<void> switch_account(std::string_view account_id) override;
    Result<void> subscribe_quotes(std::span<const std::string> symbols) override;
    Result<void> subscribe_depth(std::span<const std::string> symbols_to_add,
                                 std::span<const std::string> symbols_to_remove) override;
    Result<void> subscribe_timeandsale(std::span<const std::string> symbols_to_add,
                                       std::span<const std::string> symbols_to_remove) override;
    std::string_view broker_name() const override { return "dxtrade"; }
    // Once an answer ended the login, the reason of the first such answer (login_end.hpp).
    std::optional<std::string> session_end_reason() const override;
    Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
    Result<void> request_short_locate(std::string_view symbol, std::int64_t quantity,
                                      std::string_view destination) override;
    Result<void> accept_short_locate(std::string_view locate_id) override;
    Result<void> decline_short_locate(std::string_view locate_id) override;

  private:
    net::HttpResult exchange(net::HttpRequest request, const net::Headers& headers,
                             Purpose purpose) const;

    std::unique_ptr<net::HttpAgent> agent_;
    const std::string base_url_;
    const std::string csrf_token_;
    const std::string tracking_id_;
    mutable std::mutex cookies_mutex_;
    auth::CookieJar cookies_;
    mutable std::mutex account_mutex_;
    std::optional<std::string> account_id_;
    const std::optional<std::string> route_;
    const bool allow_live_;
    const std::shared_ptr<LoginEnd> login_end_;
    mutable rest::RequestNumbers request_numbers_;
};

}  // namespace velmora::dxtrade
