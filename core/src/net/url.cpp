/*
 * Splits an absolute URL into its parts with libcurl's URL parser. The text is parsed into a
 * handle, each part is copied out, and the handle is freed on every return path. A missing
 * required part fails the whole read.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace velmora::net {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string copy(text);
    // libcurl allocated this text, so curl_free must release it once copied.
    curl_free(text);
    return copy;
}

std::string lower_case(std::string text) {
    for (char& c : text) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, which is
        // undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

std::optional<UrlParts> read_url(std::string_view text) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // The parser needs a terminating null, which a string_view does not promise.
    const std::string whole(text);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto written = url_part(url.get(), CURLUPART_URL);
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    auto host = url_part(url.get(), CURLUPART_HOST);
    // The flag yields the scheme's port when the URL names none, such as 443 for https.
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = url_part(url.get(), CURLUPART_PATH);
    if (!written || !scheme || !host || !port || !path) {
        return std::nullopt;
    }
    const bool has_login = url_part(url.get(), CURLUPART_USER) ||
                           url_part(url.get(), CURLUPART_PASSWORD) ||
                           url_part(url.get(), CURLUPART_OPTIONS);
    return UrlParts{std::move(*written),
                    lower_case(std::move(*scheme)),
                    lower_case(std::move(*host)),
                    std::move(*port),
                    std::move(*path),
                    has_login};
}

}  // namespace velmora::net
