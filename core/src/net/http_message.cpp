/*
 * Builds requests through chained setters, reads replies, and turns failures into an error or one
 * line of text. The setters change the request in place and return it, so calls can be strung
 * together. The failure methods first ask whether a reply is held and otherwise fall back to the
 * stored transport error.
 */
#include "net/http_message.hpp"

#include <fmt/format.h>

#include "json/parse.hpp"
#include "text/utf8.hpp"

namespace velmora::net {

std::string_view method_name(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
    }
    // Reached only by a value outside the four enumerators; the switch has no default.
    return "GET";
}

HttpRequest& HttpRequest::header(std::string_view name, std::string value) {
    set_header(headers, name, std::move(value));
    return *this;
}

HttpRequest& HttpRequest::headers_from(const Headers& pairs) {
    for (const Header& h : pairs) {
        set_header(headers, h.name, h.value);
    }
    return *this;
}

HttpRequest& HttpRequest::text_body(std::string text) {
    body = std::move(text);
    return *this;
}

HttpRequest& HttpRequest::json_body(std::string json_text) {
    // A content type set earlier stays, whatever its value.
    if (find_header(headers, "Content-Type") == nullptr) {
        headers.push_back(Header{"Content-Type", "application/json"});
    }
    body = std::move(json_text);
    return *this;
}

HttpRequest& HttpRequest::refuse_redirects() {
    redirects = RedirectRule::Refuse;
    return *this;
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const Header& h : headers) {
        if (iequals(h.name, name)) {
            values.push_back(h.value);
        }
    }
    return values;
}

std::optional<std::string_view> HttpResponse::text() const {
    if (!text::is_valid_utf8(body)) {
        return std::nullopt;
    }
    // The view points into this reply's body, so it must not outlive the reply or a change to the
    // body.
    return std::string_view(body);
}

Result<json::Value> HttpResponse::json() const {
    auto parsed = json::parse(body);
    if (!parsed) {
        return std::unexpected(json_reply_error(parsed.error()));
    }
    return std::move(*parsed);
}

Error HttpFailure::to_error() const {
    if (const HttpResponse* r = reply()) {
        // The text is none when the body is not valid UTF-8, so the status and URL are reported
        // without it.
        return http_status_error(r->status, r->url, r->text());
    }
    // Without a reply the variant holds its other alternative, the Error.
    return std::get<Error>(failure_);
}

std::string HttpFailure::description() const {
    if (const HttpResponse* r = reply()) {
        std::string text = fmt::format("{}: status code {}", r->url, r->status);
        if (r->redirected) {
            text += fmt::format(" (redirected from {})", r->requested_url);
        }
        return text;
    }
    return std::get<Error>(failure_).text();
}

}  // namespace velmora::net
