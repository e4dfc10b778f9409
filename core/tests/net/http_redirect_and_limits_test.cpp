// What the HTTP client refuses to do for a server: follow it to another server or out of TLS,
// collect a reply body without end, or wait for an answer without end.
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "net/redirect_policy.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/print.hpp"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::Reply;

HttpRequest order_post(std::string url) {
    HttpRequest request = HttpRequest::post(std::move(url));
    request.header("X-CSRF-Token", "tok123").header("Cookie", "SID=abc");
    request.json_body(R"({"quantity":100,"side":"BUY"})");
    return request;
}

TEST(HttpRedirects, OnlyTheSameSchemeHostAndPortAreFollowed) {
    struct Case {
        std::string_view from;
        std::string_view to;
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {"https://dx.example/api/orders", "https://dx.example/api/v2/orders", std::nullopt},
        {"https://dx.example/a", "https://DX.example:443/b", std::nullopt},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", std::nullopt},
        {"https://dx.example/a", "http://dx.example/a",
         "redirect from https to http refused: http://dx.example/a"},
        {"https://dx.example/a", "https://evil.example/a",
         "redirect to another server refused: https://evil.example/a"},
        {"https://dx.example/a", "https://dx.example:8443/a",
         "redirect to another server refused: https://dx.example:8443/a"},
        {"http://dx.example/a", "https://dx.example/a",
         "redirect to another server refused: https://dx.example/a"},
        {"https://dx.example/a", "https://dx.example.evil.example/a",
         "redirect to another server refused: https://dx.example.evil.example/a"},
        {"https://dx.example/a", "not a url", "redirect to another server refused: not a url"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused_redirect(c.from, c.to), c.refusal) << c.from << " -> " << c.to;
    }
}

// An order POST redirected to another server is not sent there: the failure names the target,
// and the other server sees nothing (neither the order nor the token).
TEST(HttpRedirects, AnOrderRedirectedToAnotherServerIsRefusedWhateverTheStatus) {
    FakeDxPlatform platform;
    FakeDxPlatform other;
    other.route("POST", "/api/orders", Reply::json(R"({"orderId":1})"));
    other.route("GET", "/api/orders", Reply::json(R"({"orderId":1})"));
    HttpClient client(HttpSettings{});
    for (int status : {301, 302, 303, 307, 308}) {
        const std::string target = other.base_url() + "/api/orders";
        platform.route("POST", "/api/orders", Reply::redirect(target, status));
        auto reply = client.send(order_post(platform.base_url() + "/api/orders"));
        ASSERT_FALSE(reply) << status;
        EXPECT_EQ(reply.error().reply(), nullptr);
        EXPECT_EQ(reply.error().description(),
                  platform.base_url() +
                      "/api/orders: Network Error: redirect to another server refused: " + target)
            << status;
    }
    EXPECT_TRUE(other.requests().empty());
}

// A redirect within the same server is followed: 307 and 308 repeat the order with its body and
// headers, 303 turns it into a GET without a body.
TEST(HttpRedirects, ARedirectWithinTheServerIsFollowed) {
    FakeDxPlatform platform;
    platform.route("POST", "/v2/orders", Reply::json(R"({"orderId":7})"));
    platform.route("GET", "/v2/orders", Reply::json(R"({"listed":true})"));
    HttpClient client(HttpSettings{});
    struct Case {
        int status;
        std::string_view method;
        std::string_view body;
    };
    for (const Case c :
         {Case{307, "POST", R"({"quantity":100,"side":"BUY"})"},
          Case{308, "POST", R"({"quantity":100,"side":"BUY"})"}, Case{303, "GET", ""}}) {
        platform.route("POST", "/orders", Reply::redirect("/v2/orders", c.status));
        auto reply = client.send(order_post(platform.base_url() + "/orders"));
        ASSERT_TRUE(reply) << c.status << " " << reply.error().description();
        EXPECT_TRUE(reply->redirected);
        EXPECT_EQ(reply->url, platform.base_url() + "/v2/orders");
        EXPECT_EQ(reply->requested_url, platform.base_url() + "/orders");
        const auto landed = platform.requests().back();
        EXPECT_EQ(landed.method, c.method) << c.status;
        EXPECT_EQ(landed.body, c.body) << c.status;
        ASSERT_NE(landed.header("X-CSRF-Token"), nullptr);
        EXPECT_EQ(*landed.header("X-CSRF-Token"), "tok123");
    }
}

// A request that must not be repeated elsewhere or turned into another (an order) follows no
// redirect at all: every 3xx is a failure naming the status and the target, also one within the
// same server or without a Location, and nothing more is sent.
TEST(HttpRedirects, ARequestThatRefusesRedirectsFailsOnEveryRedirectAndSendsNothingMore) {
    FakeDxPlatform platform;
    platform.route("GET", "/login", Reply::text("<html>sign in</html>"));
    platform.route("POST", "/login", Reply::text("<html>sign in</html>"));
    HttpClient client(HttpSettings{});
    struct Case {
        int status;
        std::optional<std::string> location;
        std::string target;  // as the failure names it
    };
    const std::string login = platform.base_url() + "/login";
    const Case cases[] = {
        {301, login, login},           {302, "/login", login},        {303, login, login},
        {307, login, login},           {308, "/login", login},        {300, login, login},
        {302, std::nullopt, "(none)"}, {304, std::nullopt, "(none)"},
    };
    for (const Case& c : cases) {
        Reply answer =
            c.location ? Reply::redirect(*c.location, c.status) : Reply::text("", c.status);
        platform.route("POST", "/api/orders", answer);
        const std::size_t before = platform.requests().size();
        const std::string url = platform.base_url() + "/api/orders";
        auto reply = client.send(order_post(url).refuse_redirects());
        ASSERT_FALSE(reply) << c.status;
        EXPECT_EQ(reply.error().reply(), nullptr);
        EXPECT_EQ(
            reply.error().description(),
            url + ": Network Error: redirect refused for a request that changes the platform: " +
                std::to_string(c.status) + " to " + c.target)
            << c.status;
        EXPECT_EQ(platform.requests().size(), before + 1) << c.status;
    }
    EXPECT_TRUE(platform.requests_to("/login").empty());
}

std::string zeros(std::size_t size) {
    return std::string(size, '0');
}

// The cap applies to the decoded body: a small gzip reply that inflates past it fails clearly.
TEST(HttpBodyCap, ABodyPastTheCapIsRefusedAndOneAtTheCapIsRead) {
    constexpr std::size_t kCap = 1024 * 1024;
    FakeDxPlatform platform;
    Reply bomb = Reply::text(zeros(16 * kCap));
    bomb.gzip = true;
    platform.route("GET", "/bomb", bomb);
    platform.route("GET", "/large", Reply::text(zeros(kCap + 1)));
    Reply at_cap = Reply::text(zeros(kCap));
    at_cap.gzip = true;
    platform.route("GET", "/at-cap", at_cap);
    HttpClient client(HttpSettings{.max_body_bytes = kCap});
    for (std::string_view path : {"/bomb", "/large"}) {
        const std::string url = platform.base_url() + std::string(path);
        auto reply = client.send(HttpRequest::get(url));
        ASSERT_FALSE(reply) << path;
        EXPECT_EQ(reply.error().description(),
                  url + ": Network Error: reply body over 1 MiB refused");
    }
    auto read = client.send(HttpRequest::get(platform.base_url() + "/at-cap"));
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->body.size(), kCap);
}

// A server that takes the request and never answers: the exchange ends at its bound with a
// transport failure instead of waiting for ever.
TEST(HttpExchangeBound, ARequestThatIsNeverAnsweredFailsAtTheBound) {
    FakeDxPlatform platform;
    platform.hold("POST", "/api/orders");
    HttpClient client(HttpSettings{.exchange_timeout = 300ms});
    const std::string url = platform.base_url() + "/api/orders";
    auto reply = client.send(order_post(url));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().reply(), nullptr);
    const std::string text = reply.error().description();
    EXPECT_TRUE(text.starts_with(url + ": Connection Failed: ")) << text;
    EXPECT_NE(text.find("timed out"), std::string::npos) << text;
    // It did arrive, though the platform's thread may read it after the client has given up.
    EXPECT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.requests_to("/api/orders").size() == 1; }));
}

}  // namespace
}  // namespace velmora::net
