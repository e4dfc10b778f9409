/*
 * Decides whether a redirect may be followed and words the refusal. Both URLs are reduced to
 * scheme, host and port, which must all match; path and query play no part.
 */
#include "net/redirect_policy.hpp"

#include <fmt/format.h>

#include "net/url.hpp"

namespace velmora::net {
namespace {

// The parts of a URL that decide whose server it names; the port is filled in from the scheme.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(std::string_view text) {
    auto url = read_url(text);
    if (!url) {
        return std::nullopt;
    }
    // With the default port filled in, an https URL without a port equals the same one with 443.
    return Origin{std::move(url->scheme), std::move(url->host), std::move(url->port)};
}

}  // namespace

std::optional<std::string> refused_redirect(std::string_view from, std::string_view to) {
    const auto origin = origin_of(from);
    const auto target = origin_of(to);
    // Tested first, since differing schemes would otherwise get the other-server text below.
    if (origin && target && origin->scheme == "https" && target->scheme == "http") {
        return fmt::format("redirect from https to http refused: {}", to);
    }
    // A URL that cannot be read counts as a mismatch, so doubt ends in refusal.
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
