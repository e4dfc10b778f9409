#include "dxtrade/rest/short_locate.hpp"

#include <fmt/format.h>

#include "dxtrade/debug.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/rest/reply_text.hpp"

namespace velmora::dxtrade::rest {
namespace {

using LineText = fmt::format_string<const std::string&>;

// The texts of one answer to a locate offer: the line before sending (with the URL), the line
// and the error text of a failure (with the client's text).
struct OfferAnswerTexts {
    LineText sending;
    LineText failed_line;
    LineText failure;
};

net::HttpResult post_empty(const DxTradeHandle& session, std::string url) {
    return session.send_with_session(net::HttpRequest::post(std::move(url)).text_body(""));
}

// The user reads the client's own text for the failure, not the status form with the reply
// body: the body of a refused locate is not shown.
std::unexpected<Error> locate_failure(const net::HttpFailure& failure, LineText line,
                                      LineText error) {
    const std::string text = failure.description();
    debug_line(line, text);
    return std::unexpected(Error::http(fmt::format(error, text)));
}

std::string account_query_value(const DxTradeHandle& session) {
    return encode_query_value(session.account_id().value_or(""));
}

// Accepting and declining differ only in their URL and texts; neither shows the reply.
Result<void> answer_offer(const DxTradeHandle& session, const std::string& url,
                          const OfferAnswerTexts& texts) {
    debug_line(texts.sending, url);
    if (const auto reply = post_empty(session, url); !reply) {
        return locate_failure(reply.error(), texts.failed_line, texts.failure);
    }
    return {};
}

}  // namespace

Result<void> request_short_locate(const DxTradeHandle& session, std::string_view symbol,
                                  std::int64_t quantity) {
    const std::string url = fmt::format(
        "{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", session.base_url(),
        account_query_value(session), encode_query_value(symbol), quantity);
    debug_line("[sls] POST {}", url);
    const auto reply = post_empty(session, url);
    if (!reply) {
        return locate_failure(reply.error(), "[sls] issue failed: {}",
                              "Short locate issue failed: {}");
    }
    debug_line("[sls] issue response: {}", shown_reply(*reply));
    return {};
}

Result<void> accept_short_locate(const DxTradeHandle& session, std::string_view locate_id) {
    return answer_offer(
        session,
        fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}",
                    session.base_url(), account_query_value(session),
                    encode_query_value(locate_id)),
        {"[sls] POST {} (accept)", "[sls] accept failed: {}", "Short locate accept failed: {}"});
}

Result<void> decline_short_locate(const DxTradeHandle& session, std::string_view locate_id) {
    // The platform names the same id differently here than when accepting.
    return answer_offer(
        session,
        fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", session.base_url(),
                    account_query_value(session), encode_query_value(locate_id)),
        {"[sls] POST {} (decline)", "[sls] decline failed: {}", "Short locate decline failed: {}"});
}

}  // namespace velmora::dxtrade::rest
