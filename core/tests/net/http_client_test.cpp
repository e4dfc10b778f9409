/*
 * Drives HttpClient and HttpAgent against servers that the tests start themselves. A typical test
 * registers routes on a FakeDxPlatform, sends an HttpRequest, and then checks both ends: the
 * result the client returns and the requests the platform recorded. Failures come in two kinds: an
 * error status carries the server's reply, while a transport failure or a refused redirect has no
 * reply, only a text that starts with the URL. The proxy test changes environment variables, which
 * are process-wide, and removes them again.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "support/fake_dx_platform.hpp"
#include "support/print.hpp"

namespace velmora::net {
namespace {

using testing::FakeDxPlatform;
using testing::RecordedRequest;
using testing::Reply;

HttpSettings browser_settings() {
    return HttpSettings{.user_agent = "TestAgent/1.0"};
}

// The headers the request named, as the server saw them: everything after the client's own.
net::Headers headers_after(const RecordedRequest& rec, std::string_view first_name) {
    net::Headers out;
    bool started = false;
    for (const auto& h : rec.headers) {
        // Once first_name has been seen the flag stays true, so that header and those after it are
        // kept whatever their names. If it is not found, the result is empty.
        started = started || h.name == first_name;
        if (started) {
            out.push_back(h);
        }
    }
    return out;
}

TEST(HttpClient, SendsHeadersInOrderWithEmptyValuesAndTheBody) {
    FakeDxPlatform platform;
    platform.route("POST", "/api/x", Reply::json(R"({"ok":true})"));
    HttpClient client(browser_settings());
    // The query is already percent-encoded and has to reach the server as written, not encoded a
    // second time.
    auto request = HttpRequest::post(platform.base_url() + "/api/x?accountId=A%201");
    request.header("Content-Type", "application/json; charset=UTF-8")
        .header("X-CSRF-Token", "")
        .header("Accept", "*/*")
        .header("Cookie", "")
        .header("X-CSRF-Token", "tok")  // replaces the value, keeps the place
        .json_body(R"({"a":1})");
    auto reply = client.send(request);
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->text(), R"({"ok":true})");

    const auto recorded = platform.requests();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& rec = recorded[0];
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.target, "/api/x?accountId=A%201");
    EXPECT_EQ(rec.body, R"({"a":1})");
    ASSERT_NE(rec.header("User-Agent"), nullptr);
    EXPECT_EQ(*rec.header("User-Agent"), "TestAgent/1.0");
    // Content-Length is 7, the bytes of {"a":1}, and follows the request's own headers. The later
    // X-CSRF-Token value stands in the second place, where the empty one was, and Cookie arrives
    // although it is empty.
    const net::Headers expected = {{"Content-Type", "application/json; charset=UTF-8"},
                                   {"X-CSRF-Token", "tok"},
                                   {"Accept", "*/*"},
                                   {"Cookie", ""},
                                   {"Content-Length", "7"}};
    EXPECT_EQ(headers_after(rec, "Content-Type"), expected);
    // libcurl can add "Expect: 100-continue" to a request with a body; this request has to go out
    // without it.
    EXPECT_EQ(rec.header("Expect"), nullptr);
}

TEST(HttpClient, MethodsAndBodies) {
    FakeDxPlatform platform;
    // Each route answers with its own method name, so the reply body shows which method the server
    // saw.
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
        platform.route(method, "/m", Reply::text(method));
    }
    HttpClient client(browser_settings());
    const std::string url = platform.base_url() + "/m";
    EXPECT_EQ(client.send(HttpRequest::get(url))->body, "GET");
    EXPECT_EQ(client.send(HttpRequest::post(url))->body, "POST");
    EXPECT_EQ(client.send(HttpRequest::put(url).text_body("plain"))->body, "PUT");
    EXPECT_EQ(client.send(HttpRequest::del(url))->body, "DELETE");
    const auto recorded = platform.requests();
    ASSERT_EQ(recorded.size(), 4u);
    // A POST without a body still states a length of zero.
    EXPECT_EQ(*recorded[1].header("Content-Length"), "0");
    EXPECT_EQ(recorded[1].header("Content-Type"), nullptr);  // no form type of curl's own
    EXPECT_EQ(recorded[2].body, "plain");
    EXPECT_EQ(recorded[3].body, "");
}

// The caller sets Accept-Encoding itself: it goes out unchanged, and the gzip reply is still
// decoded before body and json() are read.
TEST(HttpClient, DecodesGzipAndReadsHeadersAnyCase) {
    FakeDxPlatform platform;
    Reply reply = Reply::json(R"({"loginInfoTO":{"successful":true}})");
    reply.gzip = true;
    reply.set_cookie("SID=abc; Path=/").set_cookie("lang=en");
    platform.route("GET", "/z", reply);
    HttpClient client(browser_settings());
    auto got = client.send(HttpRequest::get(platform.base_url() + "/z")
                               .header("Accept-Encoding", "gzip, deflate, br, zstd"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, R"({"loginInfoTO":{"successful":true}})");
    // Two cookies come back as two separate values in the order they were set, and the name is
    // asked for in lower case.
    EXPECT_EQ(got->header_values("set-cookie"),
              (std::vector<std::string>{"SID=abc; Path=/", "lang=en"}));
    EXPECT_EQ(*platform.requests()[0].header("Accept-Encoding"), "gzip, deflate, br, zstd");
    auto parsed = got->json();
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->is_object());
}

TEST(HttpClient, KeepsNoCookiesOfItsOwnAndReadsNoProxyVariables) {
    FakeDxPlatform platform;
    platform.route("GET", "/c", Reply::text("x").set_cookie("SID=abc"));
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    // The client is built and used while both variables name a proxy on port 1, so a client that
    // heeded them would not reach the platform.
    HttpClient client(browser_settings());
    const auto first = client.send(HttpRequest::get(platform.base_url() + "/c"));
    const auto second = client.send(HttpRequest::get(platform.base_url() + "/c"));
    ::unsetenv("http_proxy");
    ::unsetenv("ALL_PROXY");
    // The variables are removed before the first ASSERT, which returns from the test on failure
    // and would otherwise leave them set for later tests in the process.
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_EQ(platform.requests().size(), 2u);
    EXPECT_EQ(platform.requests()[1].header("Cookie"), nullptr);
}

// A status such as 403 makes the result an error, but status and body stay readable through
// reply(). to_error() puts the body into its text, while description() gives only URL and status.
TEST(HttpClient, ErrorStatusIsAFailureThatCarriesTheReply) {
    FakeDxPlatform platform;
    platform.route("POST", "/denied", Reply::text("denied", 403));
    platform.route("GET", "/empty", Reply::text("", 500));
    HttpClient client(browser_settings());
    const std::string url = platform.base_url() + "/denied";
    auto reply = client.send(HttpRequest::post(url));
    ASSERT_FALSE(reply);
    ASSERT_NE(reply.error().reply(), nullptr);
    EXPECT_EQ(reply.error().reply()->status, 403);
    EXPECT_EQ(reply.error().reply()->body, "denied");
    EXPECT_EQ(reply.error().to_error().display(), "HTTP error: HTTP 403 from " + url + ": denied");
    EXPECT_EQ(reply.error().description(), url + ": status code 403");

    const std::string empty_url = platform.base_url() + "/empty";
    auto empty = client.send(HttpRequest::get(empty_url));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_error().display(), "HTTP error: HTTP 500 from " + empty_url + ": ");
}

TEST(HttpClient, FollowsFiveRedirectsAndRefusesTheSixth) {
    FakeDxPlatform platform;
    for (int i = 0; i < 6; ++i) {
        platform.route("GET", "/r" + std::to_string(i),
                       Reply::redirect("/r" + std::to_string(i + 1)));
    }
    // Registering /r5 again replaces its redirect, so going from /r0 to /r5 takes five hops and
    // ends in a reply.
    platform.route("GET", "/r5", Reply::text("landed"));
    platform.route("GET", "/fail", Reply::redirect("/gone", 301));
    platform.route("GET", "/gone", Reply::text("gone", 410));
    HttpClient client(browser_settings());

    auto five = client.send(HttpRequest::get(platform.base_url() + "/r0"));
    ASSERT_TRUE(five) << five.error().description();
    EXPECT_EQ(five->body, "landed");
    EXPECT_EQ(five->url, platform.base_url() + "/r5");

    // Now /r5 redirects too. The hop to /r6 would be the sixth, so the client gives up without a
    // reply, and the error names /r0, where the request began.
    platform.route("GET", "/r5", Reply::redirect("/r6"));
    auto six = client.send(HttpRequest::get(platform.base_url() + "/r0"));
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().reply(), nullptr);
    EXPECT_TRUE(
        six.error().to_error().text().starts_with(platform.base_url() + "/r0: Too Many Redirects"))
        << six.error().to_error().text();

    // An error status after a redirect is reported under the final URL, with the first one in
    // brackets.
    auto redirected = client.send(HttpRequest::get(platform.base_url() + "/fail"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().description(), platform.base_url() +
                                                    "/gone: status code 410 (redirected from " +
                                                    platform.base_url() + "/fail)");
}

TEST(HttpClient, TransportFailuresUseTheFixedTexts) {
    HttpClient client(HttpSettings{.connect_timeout = std::chrono::seconds(5)});
    std::uint16_t closed_port = 0;
    {
        FakeDxPlatform gone;  // a port that was free a moment ago and is closed now
        // The port number has to be saved inside the block, because the server is gone once the
        // block ends.
        closed_port = gone.port();
    }
    struct Case {
        std::string url;
        std::string starts_with;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
    // The top-level name .invalid is reserved and does not resolve, which gives a steady DNS
    // failure; ftp fails on its scheme.
    const Case cases[] = {
        {closed, closed + ": Connection Failed: "},
        {"http://no-such-host.invalid/", "http://no-such-host.invalid/: Dns Failed: "},
        {"ftp://127.0.0.1/", "ftp://127.0.0.1/: Unknown Scheme"},
    };
    for (const auto& c : cases) {
        auto reply = client.send(HttpRequest::get(c.url));
        ASSERT_FALSE(reply) << c.url;
        const Error error = reply.error().to_error();
        EXPECT_EQ(error.kind(), Error::Kind::Http);
        EXPECT_TRUE(error.text().starts_with(c.starts_with)) << error.text();
        // With no reply to describe, both texts are the same, unlike for an error status.
        EXPECT_EQ(reply.error().description(), error.text());
    }
    // 111 is ECONNREFUSED on Linux, so this check is tied to that platform's error numbers.
    auto refused = client.send(HttpRequest::get(closed));
    EXPECT_NE(refused.error().to_error().text().find("Connection refused (os error 111)"),
              std::string::npos)
        << refused.error().to_error().text();
}

TEST(HttpClient, RefusesAHeaderValueWithALineBreakBeforeSending) {
    FakeDxPlatform platform;
    HttpClient client(browser_settings());
    // A line break would end the header early and turn the rest of the value into a line of its
    // own. CR and LF are each refused alone as well as together.
    for (const char* value : {"tok\r\nX-Evil: 1", "tok\nx", "tok\rx"}) {
        auto reply =
            client.send(HttpRequest::get(platform.base_url() + "/").header("X-CSRF-Token", value));
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error().to_error().text().find(": Bad Header: "), std::string::npos)
            << reply.error().to_error().text();
    }
    // An empty record shows that the values were refused before a request reached the server.
    EXPECT_TRUE(platform.requests().empty());
}

TEST(HttpClient, RefusesAServerWhoseCertificateTheSystemDoesNotTrust) {
    testing::SelfSignedTlsServer server;
    HttpClient client(browser_settings());
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto reply = client.send(HttpRequest::get(url));
    ASSERT_FALSE(reply);
    const std::string text = reply.error().to_error().text();
    EXPECT_TRUE(text.starts_with(url + ": Connection Failed: ")) << text;
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    // The client breaks off during the handshake, so no request can have gone over the connection.
    EXPECT_EQ(server.completed_handshakes(), 0);
}

// Each request runs on a handle of its own, yet the connection stays open between them.
TEST(HttpClient, KeepsItsConnectionForTheNextRequest) {
    FakeDxPlatform platform;
    platform.route("GET", "/a", Reply::text("a"));
    platform.route("POST", "/b", Reply::json(R"({"b":1})"));
    HttpClient client(browser_settings());
    ASSERT_TRUE(client.send(HttpRequest::get(platform.base_url() + "/a")));
    ASSERT_TRUE(client.send(HttpRequest::post(platform.base_url() + "/b").json_body("{}")));
    auto again = client.send(HttpRequest::get(platform.base_url() + "/a"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "a");
    // The three requests, GET, POST and GET, share one accepted connection.
    EXPECT_EQ(platform.connections_accepted(), 1);
}

// A reply whose first header line is folded (it starts with a blank), on the connection of an
// ordinary reply: a handle reused from the earlier transfer would unfold it into that transfer's
// freed header store (a sanitizer build reports the use after free). It is a failure, and the
// client goes on serving.
TEST(HttpClient, AFoldedFirstHeaderLineAfterAnOrdinaryReplyIsAFailure) {
    FakeDxPlatform platform;
    platform.route("GET", "/ordinary", Reply::text("ok").header("X-Request", "1"));
    // Only the folded line is out of the ordinary: the Content-Length of 2 matches the body "ok".
    platform.route("GET", "/folded",
                   Reply::raw_bytes("HTTP/1.1 200 OK\r\n X-Folded: two\r\nContent-Length: 2\r\n"
                                    "\r\nok"));
    HttpClient client(browser_settings());
    ASSERT_TRUE(client.send(HttpRequest::get(platform.base_url() + "/ordinary")));
    const std::string folded_url = platform.base_url() + "/folded";
    auto folded = client.send(HttpRequest::get(folded_url));
    ASSERT_FALSE(folded);
    EXPECT_EQ(folded.error().reply(), nullptr);
    EXPECT_TRUE(folded.error().description().starts_with(folded_url + ": Network Error"))
        << folded.error().description();
    auto after = client.send(HttpRequest::get(platform.base_url() + "/ordinary"));
    ASSERT_TRUE(after) << after.error().description();
    EXPECT_EQ(after->body, "ok");
}

TEST(HttpAgent, ServesRequestsFromSeveralThreads) {
    FakeDxPlatform platform;
    // The 50 ms pause gives the four requests time to overlap, and echoing the target lets each
    // reply be matched to its sender.
    platform.route("GET", "/slow", [](const RecordedRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Reply::text(r.target);
    });
    HttpAgent agent(browser_settings());
    // Declared after platform and agent, so it is destroyed before them. Futures from std::async
    // wait for their threads, so both objects outlive the threads even if an ASSERT returns early.
    std::vector<std::future<HttpResult>> replies;
    for (int i = 0; i < 4; ++i) {
        // i is captured by value, since the loop goes on changing it while the thread runs.
        replies.push_back(std::async(std::launch::async, [&agent, &platform, i] {
            return agent.send(
                HttpRequest::get(platform.base_url() + "/slow?n=" + std::to_string(i)));
        }));
    }
    for (int i = 0; i < 4; ++i) {
        auto reply = replies[static_cast<std::size_t>(i)].get();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "/slow?n=" + std::to_string(i));
    }
}

}  // namespace
}  // namespace velmora::net
