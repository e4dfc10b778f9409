/*
 * Sends the account switch as a POST and sorts the outcome into success, a refusal with a reply,
 * or no usable reply. The first two merge the reply's cookies into the caller's jar; the third
 * leaves it alone. The shorter overload uses one jar for both the outgoing header and the merge.
 */
#include "dxtrade/auth/switch_account.hpp"

#include <fmt/format.h>

#include "diagnostics.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/session_answer.hpp"

namespace velmora::dxtrade::auth {

std::expected<void, SwitchFailure> switch_account(net::HttpAgent& agent, std::string_view base_url,
                                                  std::string_view csrf_token,
                                                  std::string_view account_id,
                                                  std::string_view cookie_header,
                                                  CookieJar& reply_cookies) {
    CookieJar& jar = reply_cookies;
    const std::string cookie(cookie_header);
    auto request = net::HttpRequest::post(fmt::format("{}/api/accounts/switch?accountId={}",
                                                      base_url, encode_query_value(account_id)));
    // The empty third field is the tracking id: connect switches before a handle with one exists,
    // and the handle's switches go out the same way.
    request.headers_from(switch_headers(XhrContext{base_url, csrf_token, {}, cookie}))
        .refuse_redirects();
    // Purpose::Changes has the answer judged as that of a request that alters the platform.
    // `reply` and `refused` below point into `answer`, which must outlive them.
    SessionAnswer answer = read_answer(agent.send(request), Purpose::Changes, base_url);
    const net::HttpResult& reply = answer.outcome;
    if (reply) {
        jar.merge_from_response(*reply);
        return {};
    }
    // A null reply() means there is no response to take cookies or a status from, so control falls
    // to the last return with `refused` false.
    if (const net::HttpResponse* refused = reply.error().reply()) {
        jar.merge_from_response(*refused);
        // A body that text() cannot give as text is printed as empty, so the status still gets
        // reported.
        diagnostics::write_line(fmt::format("[auth] switch_account got {} for account {}: {}",
                                            refused->status, account_id,
                                            refused->text().value_or("")));
        return std::unexpected(SwitchFailure{reply.error().to_error(), true, answer.lapse});
    }
    return std::unexpected(SwitchFailure{reply.error().to_error(), false, answer.lapse});
}

std::expected<void, SwitchFailure> switch_account(net::HttpAgent& agent, std::string_view base_url,
                                                  std::string_view csrf_token,
                                                  std::string_view account_id, CookieJar& jar) {
    // The header string is built before the call starts, so the merge into the same jar cannot
    // change what is sent.
    return switch_account(agent, base_url, csrf_token, account_id, jar.to_header_string(), jar);
}

}  // namespace velmora::dxtrade::auth
