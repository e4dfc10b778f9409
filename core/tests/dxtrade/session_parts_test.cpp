/*
 * Checks the building blocks of a session on literal input, with no platform answering. Set-Cookie
 * replies go into a cookie jar, the jar's text becomes the Cookie header, and the header builders
 * turn that text, the base URL, the token and the tracking id into fixed lists. The same base URL
 * also yields the WebSocket address and its upgrade request. Header lists are compared as whole
 * sequences, so a changed order fails just as a changed value does.
 */
#include <gtest/gtest.h>

#include "config/base_url.hpp"

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/connect.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/ws/push_channel.hpp"
#include "json/parse.hpp"
#include "json/pretty.hpp"
#include "support/print.hpp"

namespace velmora::dxtrade {
namespace {

// Keeps the list order and any repeated names, so a comparison of the result also checks the
// sequence.
std::vector<std::string> names_of(const net::Headers& headers) {
    std::vector<std::string> names;
    for (const auto& h : headers) {
        names.push_back(h.name);
    }
    return names;
}

// Puts each value in a header of its own instead of joining them, so the jar has to walk through
// all the set-cookie headers of one reply.
net::HttpResponse reply_setting(std::vector<std::string> set_cookies) {
    net::HttpResponse reply;
    for (auto& value : set_cookies) {
        reply.headers.push_back({"set-cookie", std::move(value)});
    }
    return reply;
}

// The full set serves as the reference, and the login and switch sets are derived from it by
// removal. A header added to the full set therefore has to appear in those two as well, unless it
// is named as left out.
TEST(DxTradeHeaders, TheXhrSetAndItsSubsetsInOrder) {
    // The base URL has a path here and the token is empty. Origin repeats the URL with its path,
    // Referer adds a slash to it, and the empty token still gets its header.
    const XhrContext context{"https://dx.example/app", "", "trk", "SID=abc"};
    const net::Headers xhr = xhr_headers(context);
    const net::Headers expected = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", ""},
        {"X-Atmosphere-tracking-id", "trk"},
        {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", "https://dx.example/app"},
        {"Referer", "https://dx.example/app/"},
        {"Cookie", "SID=abc"},
    };
    EXPECT_EQ(xhr, expected);

    // Works on a fresh copy of the expected list for each call and erases by exact name. The
    // remaining headers keep their relative order, which the comparisons below depend on.
    auto without = [&](std::initializer_list<std::string_view> left_out) {
        net::Headers h = expected;
        std::erase_if(h, [&](const net::Header& x) {
            return std::find(left_out.begin(), left_out.end(), x.name) != left_out.end();
        });
        return h;
    };
    EXPECT_EQ(login_headers(context), without({"X-CSRF-Token", "X-Atmosphere-tracking-id"}));
    EXPECT_EQ(switch_headers(context), without({"X-Atmosphere-tracking-id"}));
    // Only three headers are left here, so the list is written out instead of being derived by
    // removal.
    EXPECT_EQ(settings_headers(context),
              (net::Headers{{"Content-Type", "application/json; charset=UTF-8"},
                            {"X-CSRF-Token", ""},
                            {"Cookie", "SID=abc"}}));
    // Compares names alone, so the values of the navigation headers are not pinned by this test.
    EXPECT_EQ(names_of(navigation_headers()),
              (std::vector<std::string>{"Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
                                        "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
                                        "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User",
                                        "Upgrade-Insecure-Requests"}));
}

// Pins the positions in the list as well as the values: the token is at 5, Origin at 13, Referer
// at 14 and Cookie at 15. Other tests read the cookies through index 15, so inserting a header
// before it breaks them too.
TEST(DxTradeHeaders, TheHandleBuildsTheXhrSetFromItsSession) {
    auth::CookieJar jar;
    DxTradeHandle handle(
        SessionParts{.agent = std::make_unique<net::HttpAgent>(net::HttpSettings{}),
                     .base_url = "https://dx.example",
                     .tracking_id = "trk",
                     .cookies = jar});
    const net::Headers headers = handle.auth_headers();
    // Has to be an ASSERT, because the lines below index up to 15 and would read past the end of a
    // shorter list.
    ASSERT_EQ(headers.size(), 16u);
    EXPECT_EQ(headers[5], (net::Header{"X-CSRF-Token", ""}));
    EXPECT_EQ(headers[13], (net::Header{"Origin", "https://dx.example"}));
    EXPECT_EQ(headers[14], (net::Header{"Referer", "https://dx.example/"}));
    // An empty jar still produces a Cookie header, with an empty value, so the size stays 16.
    EXPECT_EQ(headers[15], (net::Header{"Cookie", ""}));
}

TEST(DxTradeHeaders, QueryValuesArePercentEncoded) {
    EXPECT_EQ(encode_query_value("AbZ09-._~"), "AbZ09-._~");
    // A space becomes %20 and not a plus sign, and the slash is escaped too. Encoding goes byte by
    // byte: é is the two UTF-8 bytes C3 A9 and comes out as %C3%A9.
    EXPECT_EQ(encode_query_value("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(encode_query_value(""), "");
}

TEST(CookieJar, MergesSetCookieValues) {
    auth::CookieJar jar;
    // Attributes after the first semicolon are dropped, and blanks around name and value are
    // trimmed, so "lang =  en " gives lang and en. A value without an equals sign is skipped,
    // while an empty name or an empty value is kept as an entry.
    jar.merge_from_response(reply_setting(
        {"SID=abc; Path=/; HttpOnly", "lang =  en ", "novalue", "=anonymous", "empty="}));
    EXPECT_EQ(jar.entries(),
              (std::unordered_map<std::string, std::string>{
                  {"SID", "abc"}, {"lang", "en"}, {"", "anonymous"}, {"empty", ""}}));
    // Max-Age=0 does not delete the cookie. The entry stays with an empty value, and at() would
    // throw if it had been removed.
    jar.merge_from_response(reply_setting({"SID=; Max-Age=0"}));
    EXPECT_EQ(jar.entries().at("SID"), "");
    EXPECT_FALSE(jar.unsafe_cookie());
    // A carriage return inside the value makes the jar report the name of that cookie, where it
    // reported none before.
    jar.merge_set_cookie("evil=a\rb");
    EXPECT_EQ(jar.unsafe_cookie(), "evil");
}

TEST(CookieJar, HeaderString) {
    auth::CookieJar jar;
    EXPECT_EQ(jar.to_header_string(), "");
    jar.merge_set_cookie("a=1");
    jar.merge_set_cookie("b=2");
    const std::string text = jar.to_header_string();
    // The entries live in an unordered map, so either order of the two pairs is accepted.
    EXPECT_TRUE(text == "a=1; b=2" || text == "b=2; a=1") << text;
}

TEST(DxTradeLogin, CsrfTokenScraping) {
    struct Case {
        std::string page;
        std::string token;
    };
    // The search for the content starts behind the csrf name and does not stop at the end of the
    // tag. In the second page "first" stands before the name and is passed over, so the next tag
    // supplies "next". With no content after the name, or no closing quote, the token is empty.
    const Case cases[] = {
        {R"(<meta name="csrf" content="tok123">)", "tok123"},
        {R"(<meta content="first" name="csrf"><meta content="next">)", "next"},
        {R"(<meta content="first" name="csrf">)", ""},
        {R"(<meta name="other" content="x">)", ""},
        {R"(<meta name="csrf" content="unterminated)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scrape_csrf_token(c.page), c.token) << c.page;
    }
}

TEST(DxTradeLogin, RepliesAreShownIndented) {
    const auto reply = json::parse(
        R"({"z":[1,{"b":null,"a":"x"}],"loginInfoTO":{"successful":"true"},"e":{},"f":[]})");
    ASSERT_TRUE(reply);
    // Object keys come out sorted at each level, so "e" precedes "z" although it was sent later,
    // while array elements keep their order. Empty objects and arrays stay on one line.
    EXPECT_EQ(json::to_pretty_text(*reply),
              "{\n"
              "  \"e\": {},\n"
              "  \"f\": [],\n"
              "  \"loginInfoTO\": {\n"
              "    \"successful\": \"true\"\n"
              "  },\n"
              "  \"z\": [\n"
              "    1,\n"
              "    {\n"
              "      \"a\": \"x\",\n"
              "      \"b\": null\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(PushChannel, ConnectorUrlAndUpgradeHeaders) {
    EXPECT_EQ(ws::connector_url("https://dx.example:8443"),
              "wss://dx.example:8443/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-"
              "Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket&X-Atmosphere-"
              "TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-"
              "protocol=true&sessionState=dx-new&guest-mode=false");
    EXPECT_TRUE(ws::connector_url("http://h").starts_with("ws://h/client/connector?"));
    // The scheme is replaced wherever it occurs in the address, not just at the front, and the
    // connector path goes behind the whole of it.
    EXPECT_TRUE(ws::connector_url("https://h/https://x").starts_with("wss://h/wss://x/client/"));
    // The host keeps its port, loses scheme and path, and passes through unchanged when there is
    // no scheme.
    EXPECT_EQ(ws::host_of("https://dx.example:8443"), "dx.example:8443");
    EXPECT_EQ(ws::host_of("https://dx.example/app/x"), "dx.example");
    EXPECT_EQ(ws::host_of("dx.example"), "dx.example");
    const auto request = ws::upgrade_request("https://dx.example:8443", "SID=abc");
    EXPECT_EQ(request.headers, (net::Headers{{"Host", "dx.example:8443"},
                                             {"Cookie", "SID=abc"},
                                             {"Origin", "https://dx.example:8443"}}));
}

// The channel opens on the address as the session reads it, so the scheme as typed does not
// matter: "HTTPS://" opens the same wss channel as "https://".
TEST(PushChannel, AnAddressWithItsSchemeInCapitalsOpensTheSameChannel) {
    for (const std::string_view typed : {"HTTPS://dx.example:8443/", "Https://dx.example:8443"}) {
        const auto read = config::check_base_url(typed);
        ASSERT_TRUE(read) << typed;
        // The first address also ends in a slash, which must be gone after reading; otherwise the
        // connector path would follow a double slash and the two URLs would differ.
        EXPECT_EQ(ws::connector_url(*read), ws::connector_url("https://dx.example:8443")) << typed;
        EXPECT_EQ(ws::upgrade_request(*read, "SID=abc").headers,
                  ws::upgrade_request("https://dx.example:8443", "SID=abc").headers)
            << typed;
    }
}

TEST(PushChannel, AHandshakeCookieWithALineBreakIsRefusedBeforeConnecting) {
    // The error speaks of building the request and not of a failed connection, which shows that
    // the cookie text is checked before the address is tried.
    auto refused = ws::handshake("http://127.0.0.1:1", "SID=a\r\nX-Evil: 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "WebSocket error: Failed to build WS request: header `Cookie` holds a line break");
}

}  // namespace
}  // namespace velmora::dxtrade
