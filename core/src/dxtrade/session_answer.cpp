#include "dxtrade/session_answer.hpp"

#include "json/parse.hpp"
#include "net/url.hpp"

namespace velmora::dxtrade {
namespace {

constexpr int kUnauthorized = 401;

std::string_view without_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// The login page is where a platform sends a browser whose session it forgot. Its query does not
// matter: a platform may add one to say why it sent the browser there.
bool is_login_page(std::string_view url, std::string_view base_url) {
    const auto target = net::read_url(url);
    const auto base = net::read_url(base_url);
    if (!target || !base || target->scheme != base->scheme || target->host != base->host ||
        target->port != base->port) {
        return false;
    }
    const std::string_view path = without_trailing_slashes(target->path);
    const std::string_view base_path = without_trailing_slashes(base->path);
    return path.empty() || path == base_path ||
           (path.starts_with(base_path) && path.substr(base_path.size()) == kLoginPath);
}

// Where the answer sent the request: the refused redirect's target, or the URL a followed one
// ended at.
std::optional<std::string_view> redirected_to(const net::HttpResult& outcome) {
    if (outcome) {
        return outcome->redirected ? std::optional<std::string_view>(outcome->url) : std::nullopt;
    }
    if (const std::string* target = outcome.error().redirect_target()) {
        return *target;
    }
    const net::HttpResponse* reply = outcome.error().reply();
    return reply != nullptr && reply->redirected ? std::optional<std::string_view>(reply->url)
                                                 : std::nullopt;
}

bool is_json_or_empty(const std::string& body) {
    return body.find_first_not_of(" \t\r\n") == std::string::npos || json::parse(body).has_value();
}

net::HttpResult failure(std::string_view text) {
    return std::unexpected(net::HttpFailure::transport(Error::http(std::string(text))));
}

}  // namespace

Purpose purpose_of(net::Method method) {
    return method == net::Method::Get ? Purpose::Reads : Purpose::Changes;
}

SessionAnswer read_answer(net::HttpResult outcome, Purpose purpose, std::string_view base_url) {
    if (const auto target = redirected_to(outcome); target && is_login_page(*target, base_url)) {
        return {failure(kLoginRedirectedText), LoginLapse::RedirectedToLogin};
    }
    if (!outcome) {
        const net::HttpResponse* reply = outcome.error().reply();
        const bool unauthorized = reply != nullptr && reply->status == kUnauthorized;
        return {std::move(outcome),
                unauthorized ? std::optional(LoginLapse::Unauthorized) : std::nullopt};
    }
    if (purpose == Purpose::Changes && !is_json_or_empty(outcome->body)) {
        return {failure(kPageNotJsonText), std::nullopt};
    }
    return {std::move(outcome), std::nullopt};
}

}  // namespace velmora::dxtrade
