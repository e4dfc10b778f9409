/*
 * Sends the order operations through the session and answers with the reply's text or an error.
 * Placing an order draws a request id, builds one body and posts it twice, first to the pre-check
 * and then to the order endpoint. Cancelling, closing and the history take one request each and
 * pass no headers of their own. The history request returns nothing and shows its outcome only in
 * debug output.
 */
#include "dxtrade/rest/orders.hpp"

#include <fmt/format.h>

#include "diagnostics.hpp"
#include "dxtrade/debug.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/rest/order_body.hpp"
#include "dxtrade/rest/reply_text.hpp"
#include "dxtrade/rest/request_id.hpp"
#include "json/parse.hpp"

namespace velmora::dxtrade::rest {
namespace {

// Gives nothing both for a missing key and for a value that has no number form, so callers need
// only one test.
std::optional<double> number_at(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr ? value->number_as_double() : std::nullopt;
}

// Walks down to metrics.potentialDayTrader and gives false as soon as a step is missing or has
// another type. "PDT=false" in the printed line can therefore also mean that the platform did not
// say.
bool potential_day_trader(const json::Object& reply) {
    const json::Value* metrics = reply.find("metrics");
    const json::Object* object = metrics != nullptr ? metrics->as_object() : nullptr;
    const json::Value* flag = object != nullptr ? object->find("potentialDayTrader") : nullptr;
    const bool* value = flag != nullptr ? flag->as_bool() : nullptr;
    return value != nullptr && *value;
}

// The pre-check only informs: its outcome is printed and the order goes out regardless.
std::string pre_check_line(const net::HttpResult& outcome) {
    if (!outcome) {
        return fmt::format("[order] pre-check failed (continuing): {}",
                           outcome.error().description());
    }
    // A reply without text is parsed as "", which is not valid JSON, so it takes the same path as
    // a malformed one. The parsed value has to stay alive while the object pointer is in use.
    const auto parsed = json::parse(outcome->text().value_or(""));
    const json::Object* reply = parsed ? parsed->as_object() : nullptr;
    const auto resulting_bp = reply != nullptr ? number_at(*reply, "resultingBP") : std::nullopt;
    // resultingBP decides whether the reply is read as metrics; without it the reply itself is
    // shown. With it, the other two fall back to defaults: a reply holding only 1500.5 prints
    // resultingBP=1500.50, estimatedBPEffect=0.0000, PDT=false.
    if (!resulting_bp) {
        return fmt::format("[order] pre-check response: {}", shown_reply(*outcome));
    }
    return fmt::format("[order] pre-check: resultingBP={:.2f}, estimatedBPEffect={:.4f}, PDT={}",
                       *resulting_bp, number_at(*reply, "estimatedBPEffect").value_or(0.0),
                       potential_day_trader(*reply));
}

net::HttpRequest order_post(std::string url, std::string body) {
    auto request = net::HttpRequest::post(std::move(url));
    request.text_body(std::move(body));
    return request;
}

Result<std::string> reply_or_error(const net::HttpResult& outcome) {
    // Only a request that gave no reply becomes an error here; what a received reply yields is
    // left to reply_text.
    if (!outcome) {
        return std::unexpected(outcome.error().to_error());
    }
    return reply_text(*outcome);
}

}  // namespace

Result<std::string> place_order(const DxTradeHandle& session, const OrderRequest& order) {
    // Kept in a named local because OrderSession only views the text. A session without an account
    // sends an empty accountId.
    const std::string account_id = session.account_id().value_or("");
    // Both posts carry this one id. Without it there is no body, so a failure returns before
    // anything is posted.
    auto request_id = order_request_id(session.request_numbers(), session.tracking_id());
    if (!request_id) {
        return std::unexpected(std::move(request_id.error()));
    }
    const std::string body =
        order_body(order, OrderSession{account_id, session.route(), *request_id});
    // One header set for both requests, so both carry the same cookies.
    const net::Headers headers = session.auth_headers();
    diagnostics::write_line(fmt::format("[order] payload: {}", body));

    const std::string pre_check_url = session.base_url() + "/api/prospectiveMetrics/orders/single";
    diagnostics::write_line(fmt::format("[order] POST {} (pre-check)", pre_check_url));
    // The pre-check asks and changes nothing: whatever it is answered only shows in its line.
    const auto pre_check = session.send_query(order_post(pre_check_url, body), headers);
    // The outcome is only formatted, never tested, so a failed pre-check does not hold back the
    // order.
    diagnostics::write_line(pre_check_line(pre_check));

    const std::string order_url = session.base_url() + "/api/orders/single";
    diagnostics::write_line(fmt::format("[order] POST {} (order)", order_url));
    // The same body goes out a second time, so the order placed is exactly the one the pre-check
    // was asked about. Only this outcome reaches the caller.
    return reply_or_error(session.send(order_post(order_url, body), headers));
}

Result<std::string> cancel_order(const DxTradeHandle& session, std::string_view account_id,
                                 std::string_view order_chain_id) {
    // Both ids are encoded so that a "&" or "#" inside one stays part of its value and cannot cut
    // the query short.
    const std::string url =
        fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", session.base_url(),
                    encode_query_value(account_id), encode_query_value(order_chain_id));
    return reply_or_error(session.send_with_session(net::HttpRequest::del(url)));
}

Result<std::string> close_position(const DxTradeHandle& session, std::string_view position_code,
                                   std::string_view symbol) {
    // Drawn from the same session numbers as an order's id, but without the tracking id. A failure
    // here returns before the request is built.
    auto request_id = close_request_id(session.request_numbers());
    if (!request_id) {
        return std::unexpected(std::move(request_id.error()));
    }
    // The account stays optional here: a session without one leaves accountId out, where an order
    // would send it empty. The code and the symbol are always set, so an empty one is still
    // written as "".
    const ClosePositionRequest close{
        ClosePositionKey{session.account_id(), std::string(position_code), std::string(symbol)},
        std::move(*request_id)};
    return reply_or_error(session.send_with_session(
        order_post(session.base_url() + "/api/positions/close", json::to_json_text(close))));
}

void request_order_history(const DxTradeHandle& session, std::int64_t from, std::int64_t to) {
    // The two instants go into the URL as given; neither their order nor their range is checked.
    const std::string url =
        fmt::format("{}/api/orders/historyToOrders?from={}&to={}", session.base_url(), from, to);
    debug_line("[orders] POST {}", url);
    // The range travels in the query, so the POST is given an empty text body.
    const auto outcome = session.send_with_session(net::HttpRequest::post(url).text_body(""));
    if (outcome) {
        debug_line("[orders] historyToOrders request accepted");
    } else {
        debug_line("[orders] historyToOrders failed: {}", outcome.error().description());
    }
}

}  // namespace velmora::dxtrade::rest
