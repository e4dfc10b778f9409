#include "net/redirect_policy.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <memory>

namespace velmora::net {
namespace {

// The parts of a URL that decide whose server it names; the port is filled in from the scheme.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    friend bool operator==(const Origin&, const Origin&) = default;
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string copy(text);
    curl_free(text);
    return copy;
}

std::optional<Origin> origin_of(std::string_view text) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string whole(text);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    auto host = url_part(url.get(), CURLUPART_HOST, 0);
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) {
        return std::nullopt;
    }
    for (char& c : *host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

}  // namespace

std::optional<std::string> refused_redirect(std::string_view from, std::string_view to) {
    const auto origin = origin_of(from);
    const auto target = origin_of(to);
    if (origin && target && origin->scheme == "https" && target->scheme == "http") {
        return fmt::format("redirect from https to http refused: {}", to);
    }
    if (!origin || !target || *origin != *target) {
        return fmt::format("redirect to another server refused: {}", to);
    }
    return std::nullopt;
}

std::string refused_order_redirect(int status, std::optional<std::string_view> to) {
    return fmt::format("redirect refused for a request that changes the platform: {} to {}", status,
                       to.value_or("(none)"));
}

}  // namespace velmora::net
