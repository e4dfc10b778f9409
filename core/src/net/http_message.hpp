// The request and reply values of our HTTP layer, and its two kinds of failure: a reply with an
// error status (which still carries the reply) and a transport failure (no reply at all).
// Plain values; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"
#include "json/value.hpp"
#include "net/header.hpp"

namespace velmora::net {

enum class Method { Get, Post, Put, Delete };

std::string_view method_name(Method method);

// Which redirects a request follows. Requests that change anything on the platform (an order, the
// account, a setting, a subscription) follow none: a platform answers an expired session's
// request with a redirect to its login page, whose 200 must not read as the request's reply and
// whose cookies must not replace the session's, and a POST must never turn into a GET or be sent
// twice.
enum class RedirectRule {
    SameOrigin,  // followed to the same scheme, host and port only
    Refuse,      // every 3xx answer is a failure; nothing more is sent
};

struct HttpRequest {
    Method method = Method::Get;
    std::string url;
    Headers headers;                  // sent in this order, after the client's own
    std::optional<std::string> body;  // none: no body at all
    RedirectRule redirects = RedirectRule::SameOrigin;

    static HttpRequest get(std::string url) { return {Method::Get, std::move(url), {}, {}}; }
    static HttpRequest post(std::string url) { return {Method::Post, std::move(url), {}, {}}; }
    static HttpRequest put(std::string url) { return {Method::Put, std::move(url), {}, {}}; }
    static HttpRequest del(std::string url) { return {Method::Delete, std::move(url), {}, {}}; }

    // Sets a header; setting a name again replaces its value and keeps its place.
    HttpRequest& header(std::string_view name, std::string value);
    // Sets every pair in order.
    HttpRequest& headers_from(const Headers& pairs);
    HttpRequest& text_body(std::string text);
    // A compact JSON text; "Content-Type: application/json" only when none was set.
    HttpRequest& json_body(std::string json_text);
    // Follows no redirect (RedirectRule::Refuse).
    HttpRequest& refuse_redirects();
};

struct HttpResponse {
    int status = 0;
    std::string url;            // of the answered request, after redirects
    std::string requested_url;  // as the request named it
    bool redirected = false;
    Headers headers;   // of the final reply, in reply order
    std::string body;  // decoded from its content encoding

    // Every value of the named header (any case), in reply order.
    std::vector<std::string> header_values(std::string_view name) const;
    // The body when it is valid UTF-8.
    std::optional<std::string_view> text() const;
    // The body parsed as JSON; not JSON is an I/O failure "Failed to read JSON: {}".
    Result<json::Value> json() const;
};

// Why a request produced no successful reply.
class HttpFailure {
  public:
    static HttpFailure status(HttpResponse reply) { return HttpFailure(std::move(reply)); }
    static HttpFailure transport(Error error) { return HttpFailure(std::move(error)); }
    // A transport failure for a 3xx answer to a request that follows no redirect; `target` is
    // the absolute URL its Location named, none without one.
    static HttpFailure refused_redirect(Error error, std::optional<std::string> target) {
        HttpFailure failure(std::move(error));
        failure.redirect_target_ = std::move(target);
        return failure;
    }

    // The reply of a status failure; nullptr for a transport failure.
    const HttpResponse* reply() const { return std::get_if<HttpResponse>(&failure_); }
    // Where a refused redirect pointed; nullptr for every other failure.
    const std::string* redirect_target() const {
        return redirect_target_ ? &*redirect_target_ : nullptr;
    }

    // "HTTP {status} from {url}: {body}" or the transport failure's own Error::Http.
    Error to_error() const;
    // The client's one-line description: "{url}: status code {status}" (with " (redirected
    // from {first url})" after a redirect) or the transport failure's text.
    std::string description() const;

  private:
    explicit HttpFailure(std::variant<HttpResponse, Error> failure)
        : failure_(std::move(failure)) {}

    std::variant<HttpResponse, Error> failure_;
    std::optional<std::string> redirect_target_;
};

using HttpResult = std::expected<HttpResponse, HttpFailure>;

}  // namespace velmora::net
