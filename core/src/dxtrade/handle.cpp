#include "dxtrade/handle.hpp"

#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/rest/instruments.hpp"
#include "dxtrade/rest/market_data.hpp"
#include "dxtrade/rest/orders.hpp"
#include "dxtrade/rest/short_locate.hpp"

namespace velmora::dxtrade {

DxTradeHandle::DxTradeHandle(SessionParts parts)
    : agent_(std::move(parts.agent)),
      base_url_(std::move(parts.base_url)),
      csrf_token_(std::move(parts.csrf_token)),
      tracking_id_(std::move(parts.tracking_id)),
      cookies_(std::move(parts.cookies)),
      account_id_(std::move(parts.account_id)),
      route_(std::move(parts.route)),
      allow_live_(parts.allow_live),
      login_end_(parts.login_end ? std::move(parts.login_end) : std::make_shared<LoginEnd>()) {
    (void)allow_live_;  // the live-account tests live in connect and in the command layer
}

net::Headers DxTradeHandle::auth_headers() const {
    std::string cookie;
    {
        const std::lock_guard lock(cookies_mutex_);
        cookie = cookies_.to_header_string();
    }
    return xhr_headers(XhrContext{base_url_, csrf_token_, tracking_id_, cookie});
}

std::optional<std::string> DxTradeHandle::account_id() const {
    const std::lock_guard lock(account_mutex_);
    return account_id_;
}

net::HttpResult DxTradeHandle::send(net::HttpRequest request, const net::Headers& headers) const {
    const Purpose purpose = purpose_of(request.method);
    return exchange(std::move(request), headers, purpose);
}

net::HttpResult DxTradeHandle::send_query(net::HttpRequest request,
                                          const net::Headers& headers) const {
    return exchange(std::move(request), headers, Purpose::Reads);
}

// Only a GET follows a redirect: a platform sends an expired session's request to its login
// page, and neither that page's answer nor a repeat of the request (a POST turned into a GET, or
// sent twice) may stand for the reply, nor its cookies replace the session's.
net::HttpResult DxTradeHandle::exchange(net::HttpRequest request, const net::Headers& headers,
                                        Purpose purpose) const {
    request.headers_from(headers);
    if (request.method != net::Method::Get) {
        request.refuse_redirects();
    }
    SessionAnswer answer = read_answer(agent_->send(request), purpose, base_url_);
    if (answer.lapse) {
        login_end_->end(*answer.lapse);
    }
    return std::move(answer.outcome);
}

net::HttpResult DxTradeHandle::send_with_session(net::HttpRequest request) const {
    return send(std::move(request), auth_headers());
}

Result<std::string> DxTradeHandle::place_order(const OrderRequest& order) {
    return rest::place_order(*this, order);
}

Result<std::string> DxTradeHandle::cancel_order(std::string_view account_id,
                                                std::string_view order_chain_id) {
    return rest::cancel_order(*this, account_id, order_chain_id);
}

Result<std::string> DxTradeHandle::close_position(std::string_view position_code,
                                                  std::string_view symbol) {
    return rest::close_position(*this, position_code, symbol);
}

Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(std::string_view query) {
    return rest::search_symbol(*this, query);
}

Result<Instrument> DxTradeHandle::get_instrument_info(std::string_view symbol) {
    return rest::get_instrument_info(*this, symbol);
}

// The jar is locked only to copy its header and to merge the reply's cookies, never across the
// exchange: a switch the platform never answers must not hold up other requests (a cancel must
// always get through).
Result<void> DxTradeHandle::switch_account(std::string_view account_id) {
    std::string cookie_header;
    {
        const std::lock_guard lock(cookies_mutex_);
        cookie_header = cookies_.to_header_string();
    }
    auth::CookieJar reply_cookies;
    auto switched = auth::switch_account(*agent_, base_url_, csrf_token_, account_id, cookie_header,
                                         reply_cookies);
    if (!switched && switched.error().lapse) {
        login_end_->end(*switched.error().lapse);
    }
    {
        const std::lock_guard lock(cookies_mutex_);
        cookies_.merge_from(reply_cookies);
    }
    if (!switched) {
        return std::unexpected(std::move(switched.error().error));
    }
    const std::lock_guard lock(account_mutex_);
    account_id_ = std::string(account_id);
    return {};
}

std::optional<std::string> DxTradeHandle::session_end_reason() const {
    const auto lapse = login_end_->lapse();
    if (!lapse) {
        return std::nullopt;
    }
    return std::string(lapse_text(*lapse));
}

Result<void> DxTradeHandle::subscribe_quotes(std::span<const std::string> symbols) {
    rest::subscribe_quotes(*this, symbols);
    return {};
}

Result<void> DxTradeHandle::subscribe_depth(std::span<const std::string> symbols_to_add,
                                            std::span<const std::string> symbols_to_remove) {
    rest::subscribe_depth(*this, symbols_to_add, symbols_to_remove);
    return {};
}

Result<void> DxTradeHandle::subscribe_timeandsale(std::span<const std::string> symbols_to_add,
                                                  std::span<const std::string> symbols_to_remove) {
    rest::subscribe_timeandsale(*this, symbols_to_add, symbols_to_remove);
    return {};
}

Result<void> DxTradeHandle::request_order_history(std::int64_t from, std::int64_t to) {
    rest::request_order_history(*this, from, to);
    return {};
}

Result<void> DxTradeHandle::request_short_locate(std::string_view symbol, std::int64_t quantity,
                                                 std::string_view /*destination*/) {
    // The platform's locate request has no parameter for a destination: it is not sent.
    return rest::request_short_locate(*this, symbol, quantity);
}

Result<void> DxTradeHandle::accept_short_locate(std::string_view locate_id) {
    return rest::accept_short_locate(*this, locate_id);
}

Result<void> DxTradeHandle::decline_short_locate(std::string_view locate_id) {
    return rest::decline_short_locate(*this, locate_id);
}

}  // namespace velmora::dxtrade
