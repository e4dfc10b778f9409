/*
 * Builds ordered lists of header rows for the platform's requests and percent-encodes query
 * values. The three XHR variants go through one row builder whose two flags leave out the CSRF and
 * tracking rows, so their shared rows stay the same by construction. The settings and navigation
 * sets are written out on their own. No state is kept between calls.
 */
#include "dxtrade/headers.hpp"

#include <array>

namespace velmora::dxtrade {
namespace {

// The brand version 133 matches the Chrome/133 of kUserAgent and the platform row matches its
// Linux, so a change to one has to be made to the others too.
constexpr std::string_view kSecChUa =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";

// The XHR set, with or without its CSRF token and tracking id rows.
net::Headers xhr_rows(const XhrContext& c, bool with_csrf, bool with_tracking_id) {
    net::Headers h;
    h.push_back({"Content-Type", "application/json; charset=UTF-8"});
    h.push_back({"Accept", "*/*"});
    h.push_back({"Accept-Language", std::string(kAcceptLanguage)});
    h.push_back({"Accept-Encoding", std::string(kAcceptEncoding)});
    h.push_back({"X-Requested-With", "XMLHttpRequest"});
    // Optional rows are added in place, not appended at the end, so the rest keep their order:
    // with both flags off, X-Requested-With is followed directly by Sec-CH-UA.
    if (with_csrf) {
        h.push_back({"X-CSRF-Token", std::string(c.csrf_token)});
    }
    if (with_tracking_id) {
        h.push_back({"X-Atmosphere-tracking-id", std::string(c.tracking_id)});
    }
    h.push_back({"Sec-CH-UA", std::string(kSecChUa)});
    h.push_back({"Sec-CH-UA-Mobile", "?0"});
    h.push_back({"Sec-CH-UA-Platform", "\"Linux\""});
    h.push_back({"Sec-Fetch-Dest", "empty"});
    h.push_back({"Sec-Fetch-Mode", "cors"});
    h.push_back({"Sec-Fetch-Site", "same-origin"});
    h.push_back({"Origin", std::string(c.base_url)});
    // Origin carries no path, while Referer names a page and so gets the slash. A base_url that
    // already ended in "/" would spoil both.
    h.push_back({"Referer", std::string(c.base_url) + "/"});
    h.push_back({"Cookie", std::string(c.cookie)});
    return h;
}

}  // namespace

net::Headers xhr_headers(const XhrContext& context) {
    return xhr_rows(context, true, true);
}

net::Headers login_headers(const XhrContext& context) {
    return xhr_rows(context, false, false);
}

net::Headers switch_headers(const XhrContext& context) {
    return xhr_rows(context, true, false);
}

net::Headers settings_headers(const XhrContext& context) {
    return {{"Content-Type", "application/json; charset=UTF-8"},
            {"X-CSRF-Token", std::string(context.csrf_token)},
            {"Cookie", std::string(context.cookie)}};
}

net::Headers navigation_headers() {
    return {{"Accept",
             "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/"
             "apng,*/*;q=0.8"},
            {"Accept-Language", std::string(kAcceptLanguage)},
            {"Accept-Encoding", std::string(kAcceptEncoding)},
            {"Sec-CH-UA", std::string(kSecChUa)},
            {"Sec-CH-UA-Mobile", "?0"},
            {"Sec-CH-UA-Platform", "\"Linux\""},
            {"Sec-Fetch-Dest", "document"},
            {"Sec-Fetch-Mode", "navigate"},
            {"Sec-Fetch-Site", "none"},
            {"Sec-Fetch-User", "?1"},
            {"Upgrade-Insecure-Requests", "1"}};
}

std::string encode_query_value(std::string_view value) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        // Where char is signed, a byte such as 0xC3 is negative and its shift would index before
        // the table. As unsigned it splits into 12 and 3 and gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        // Plain ASCII ranges keep the result independent of the locale. A space becomes "%20", not
        // "+".
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace velmora::dxtrade
