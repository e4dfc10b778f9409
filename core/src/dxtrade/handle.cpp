#include "dxtrade/handle.hpp"

#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/headers.hpp"

namespace velmora::dxtrade {
namespace {

// The order, search and instrument requests come with their own change; until then the handle
// says so rather than pretending.
constexpr std::string_view kNotAvailable = "not available yet in this DXtrade session";

template <class T>
Result<T> not_available() {
    return std::unexpected(Error::http(std::string(kNotAvailable)));
}

}  // namespace

DxTradeHandle::DxTradeHandle(SessionParts parts)
    : agent_(std::move(parts.agent)),
      base_url_(std::move(parts.base_url)),
      csrf_token_(std::move(parts.csrf_token)),
      tracking_id_(std::move(parts.tracking_id)),
      cookies_(std::move(parts.cookies)),
      account_id_(std::move(parts.account_id)),
      route_(std::move(parts.route)),
      allow_live_(parts.allow_live) {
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

net::HttpResult DxTradeHandle::send_with_session(net::HttpRequest request) const {
    for (net::Header& h : auth_headers()) {
        request.header(h.name, std::move(h.value));
    }
    return agent_->send(request);
}

Result<std::string> DxTradeHandle::place_order(const OrderRequest&) {
    return not_available<std::string>();
}

Result<std::string> DxTradeHandle::cancel_order(std::string_view, std::string_view) {
    return not_available<std::string>();
}

Result<std::string> DxTradeHandle::close_position(std::string_view, std::string_view) {
    return not_available<std::string>();
}

Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(std::string_view) {
    return not_available<std::vector<SymbolSuggest>>();
}

Result<Instrument> DxTradeHandle::get_instrument_info(std::string_view) {
    return not_available<Instrument>();
}

Result<void> DxTradeHandle::switch_account(std::string_view account_id) {
    {
        const std::lock_guard lock(cookies_mutex_);
        auto switched = auth::switch_account(*agent_, base_url_, csrf_token_, account_id, cookies_);
        if (!switched) {
            return std::unexpected(std::move(switched.error().error));
        }
    }
    const std::lock_guard lock(account_mutex_);
    account_id_ = std::string(account_id);
    return {};
}

}  // namespace velmora::dxtrade
