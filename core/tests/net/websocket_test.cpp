/*
 * Runs the WebSocket client against an in-process fake server over loopback: the upgrade request,
 * messages in both directions, redirects and failed connects. Tests that reach an open channel
 * queue a push script first, connect, then compare what the client returned with what the fake
 * recorded. The fake records on its own side of the connection, so checks on late events go
 * through wait_until. Redirect targets are also checked without a connection, and certificate
 * refusal uses a separate TLS server.
 */
#include "net/websocket.hpp"

#include <gtest/gtest.h>

#include "net/ws_url.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/print.hpp"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::PushScript;
using testing::RecordedRequest;
using testing::Reply;

std::string ws_base(const FakeDxPlatform& platform) {
    return "ws://127.0.0.1:" + std::to_string(platform.port());
}

// The order of these three headers matters: the first test compares the full list of names as
// sent, and the redirect test expects them again at each hop.
WebSocketRequest request_to(const FakeDxPlatform& platform, std::string_view path) {
    return WebSocketRequest{ws_base(platform) + std::string(path),
                            {{"Host", "127.0.0.1:" + std::to_string(platform.port())},
                             {"Cookie", "SID=abc"},
                             {"Origin", platform.base_url()}}};
}

// A result of another kind becomes a marker string, so a wrong kind shows up as a readable
// mismatch where std::get would throw.
std::string text_of(const WsReadResult& result) {
    const auto* text = std::get_if<ws::Text>(&result);
    return text != nullptr ? text->data : "<not a text message>";
}

TEST(WebSocket, SendsExactlyTheGivenHeadersThenTheProtocolOnes) {
    FakeDxPlatform platform;
    platform.add_push_channel(PushScript().close());
    auto socket = WebSocket::connect(request_to(platform, "/client/connector?a=1"));
    ASSERT_TRUE(socket) << socket.error().display();
    const auto upgrade = platform.requests().at(0);
    EXPECT_EQ(upgrade.method, "GET");
    EXPECT_EQ(upgrade.target, "/client/connector?a=1");
    EXPECT_EQ(upgrade.header_names(),
              (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                        "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    EXPECT_EQ(*upgrade.header("Cookie"), "SID=abc");
    EXPECT_EQ(*upgrade.header("Connection"), "Upgrade");
    EXPECT_EQ(*upgrade.header("Sec-WebSocket-Version"), "13");
    const std::string key = *upgrade.header("Sec-WebSocket-Key");
    // The key is 16 random bytes in base64: 15 bytes give 20 characters and the last byte gives
    // two more plus "==", 24 in all.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_TRUE(key.ends_with("=="));

    // The second connection needs a script of its own. Its upgrade is the second recorded request,
    // hence at(1) below.
    platform.add_push_channel(PushScript().close());
    auto second = WebSocket::connect(request_to(platform, "/client/connector"));
    ASSERT_TRUE(second);
    EXPECT_NE(*platform.requests().at(1).header("Sec-WebSocket-Key"), key);
}

TEST(WebSocket, ReadsMessagesAnswersPingsAndSeesTheClose) {
    FakeDxPlatform platform;
    // The close is held back until the pong has been counted. Without that step the server could
    // close before the client's answer arrived, and the pong count would depend on timing.
    platform.add_push_channel(
        PushScript()
            .text("one")
            .binary("bin")
            .ping()
            .text("two")
            .hold_until([](const testing::PushChannelRecord& r) { return r.pongs == 1; })
            .close());
    auto socket = WebSocket::connect(request_to(platform, "/c"));
    ASSERT_TRUE(socket) << socket.error().display();
    EXPECT_EQ(text_of(socket->read()), "one");
    const auto binary = socket->read();
    ASSERT_TRUE(std::holds_alternative<ws::Binary>(binary));
    EXPECT_EQ(std::get<ws::Binary>(binary).data, "bin");
    EXPECT_EQ(text_of(socket->read()), "two");  // the ping is not a message
    EXPECT_TRUE(std::holds_alternative<ws::Closed>(socket->read()));
    // Closed is reported once; a further read fails at once with an error and does not wait.
    const auto after = socket->read();
    ASSERT_TRUE(std::holds_alternative<ws::Failed>(after));
    EXPECT_EQ(std::get<ws::Failed>(after).error.display(),
              "WebSocket error: Trying to work with closed connection");
    EXPECT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.push_channels().at(0).pongs == 1; }));
}

TEST(WebSocket, ATimedOutReadLeavesAHalfReceivedMessageIntact) {
    FakeDxPlatform platform;
    // 70,000 bytes exceed the 65,535 that a 16-bit frame length can express, so a fragment of this
    // size needs the 64-bit length form.
    const std::string head(70'000, 'a');
    // Two gates place the two time-outs: "head" stops the server before it sends anything, "tail"
    // stops it between the first fragment and the last.
    platform.add_push_channel(
        PushScript().hold("head").partial_text(head).hold("tail").text("tail").close());
    auto socket = WebSocket::connect(request_to(platform, "/c"));
    ASSERT_TRUE(socket);
    socket->set_read_timeout(500ms);
    EXPECT_EQ(socket->read_timeout(), 500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::holds_alternative<ws::TimedOut>(socket->read()));
    // Shows that the read really waited. The 50 ms below the time-out is slack for timing, and
    // there is no upper limit that a loaded machine could break.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);

    // The first fragment is on its way before the second read starts; the rest only follows
    // once that read has timed out.
    platform.open_gate("head");
    ASSERT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.push_channels().at(0).held_at == "tail"; }));
    EXPECT_TRUE(std::holds_alternative<ws::TimedOut>(socket->read()));
    platform.open_gate("tail");
    socket->set_read_timeout(30s);  // against hangs only: the tail is on its way
    const std::string whole = text_of(socket->read());
    // 70,000 + 4 = 70,004 bytes: the fragment taken in by the timed-out read is neither lost nor
    // doubled. The content is compared inside EXPECT_TRUE, so a mismatch does not print both long
    // strings.
    EXPECT_EQ(whole.size(), head.size() + 4);
    EXPECT_TRUE(whole == head + "tail");
    EXPECT_TRUE(std::holds_alternative<ws::Closed>(socket->read()));
}

TEST(WebSocket, SendsTextAndClosesWithACloseFrame) {
    FakeDxPlatform platform;
    platform.add_push_channel(PushScript());
    auto socket = WebSocket::connect(request_to(platform, "/c"));
    ASSERT_TRUE(socket);
    socket->set_read_timeout(50ms);
    EXPECT_TRUE(std::holds_alternative<ws::TimedOut>(socket->read()));  // a read stays pending
    ASSERT_TRUE(socket->send_text(R"({"type":"X"})"));
    socket->close();
    // The list may still be empty when the predicate first runs, so that is tested before
    // indexing. Waiting for `ended` means the copy taken below holds the final record.
    ASSERT_TRUE(platform.wait_until([](const FakeDxPlatform& p) {
        return !p.push_channels().empty() && p.push_channels()[0].ended;
    }));
    const auto channel = platform.push_channels()[0];
    EXPECT_EQ(channel.received, (std::vector<std::string>{R"({"type":"X"})"}));
    EXPECT_TRUE(channel.closed_by_client);
    EXPECT_FALSE(socket->send_text("late"));
}

TEST(WebSocket, FollowsThreeRedirectsOnTheSameServerAndRefusesTheFourth) {
    FakeDxPlatform platform;
    // Builds the chain /hop0 to /hop4. /hop4 has no upgrade answer of its own, so a client that
    // gets there is served by the push channel. `i` is captured by value because the handlers run
    // after the loop has ended.
    for (int i = 0; i < 4; ++i) {
        platform.answer_upgrade("/hop" + std::to_string(i), [i](const RecordedRequest&) {
            return Reply::redirect("/hop" + std::to_string(i + 1));
        });
    }
    // From /hop1 the path is /hop2, /hop3, /hop4: three redirects and four requests, the last of
    // which is accepted.
    platform.add_push_channel(PushScript().text("landed"));
    auto three = WebSocket::connect(request_to(platform, "/hop1"));
    ASSERT_TRUE(three) << three.error().display();
    EXPECT_EQ(text_of(three->read()), "landed");
    const auto recorded = platform.requests();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[3].target, "/hop4");
    // The same headers again; only the key is new, as every connection needs its own.
    auto without_key = [](net::Headers headers) {
        std::erase_if(headers, [](const auto& h) { return h.name == "Sec-WebSocket-Key"; });
        return headers;
    };
    // Compares names, values and order together. The seven headers are the three from request_to
    // and the four the client adds.
    EXPECT_EQ(without_key(recorded[3].headers), without_key(recorded[0].headers));
    EXPECT_EQ(recorded[3].headers.size(), 7u);

    // Starting one hop earlier makes /hop3's answer the fourth redirect. It is not followed, and
    // the error carries that 302 itself.
    auto four = WebSocket::connect(request_to(platform, "/hop0"));
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error().display(), "WebSocket error: HTTP error: 302 Found");
}

TEST(WebSocket, RefusesRedirectsToAnotherServer) {
    FakeDxPlatform platform;
    FakeDxPlatform other;
    // The other server is ready to accept, so a client that did follow the redirect would connect
    // and the test would fail.
    other.add_push_channel(PushScript());
    const std::string elsewhere = ws_base(other) + "/c";
    platform.answer_upgrade("/c",
                            [&](const RecordedRequest&) { return Reply::redirect(elsewhere); });
    auto socket = WebSocket::connect(request_to(platform, "/c"));
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().display(),
              "WebSocket error: URL error: redirect to another server refused: " + elsewhere);
    EXPECT_TRUE(other.requests().empty());
}

TEST(WebSocket, RedirectTargets) {
    const auto from = *parse_ws_url("wss://h.example:8443/client/connector?x=1");
    struct Case {
        std::string location;
        std::string result;  // the URL followed, or the error's display text
    };
    // "next" replaces the last path segment, giving /client/next, and the old query is dropped. A
    // URL without a port means 443 for wss, which differs from 8443 and so counts as another
    // server. Hosts compare without regard to case, yet the text keeps the case it was given.
    const Case cases[] = {
        {"/other?y=2", "wss://h.example:8443/other?y=2"},
        {"next", "wss://h.example:8443/client/next"},
        {"wss://H.example:8443/x", "wss://H.example:8443/x"},
        {"//h.example:8443/y", "wss://h.example:8443/y"},
        {"ws://h.example:8443/x",
         "WebSocket error: URL error: redirect from wss to ws refused: ws://h.example:8443/x"},
        {"wss://h.example/x",
         "WebSocket error: URL error: redirect to another server refused: wss://h.example/x"},
        {"wss://evil.example:8443/x",
         "WebSocket error: URL error: redirect to another server "
         "refused: wss://evil.example:8443/x"},
        {"https://h.example:8443/x",
         "WebSocket error: URL error: redirect to https://h.example:8443/x refused"},
    };
    for (const auto& c : cases) {
        const auto to = follow_location(from, c.location);
        EXPECT_EQ(to ? to->text() : to.error().display(), c.result) << c.location;
    }
}

TEST(WebSocket, ConnectFailures) {
    FakeDxPlatform platform;
    platform.answer_upgrade("/forbidden",
                            [](const RecordedRequest&) { return Reply::text("no", 403); });
    auto forbidden = WebSocket::connect(request_to(platform, "/forbidden"));
    ASSERT_FALSE(forbidden);
    EXPECT_EQ(forbidden.error().display(), "WebSocket error: HTTP error: 403 Forbidden");

    // This path has neither an answer nor a queued channel, so the fake replies 503, and the
    // client reports that status as the failure.
    auto no_location = WebSocket::connect(request_to(platform, "/unscripted"));
    ASSERT_FALSE(no_location);
    EXPECT_EQ(no_location.error().display(),
              "WebSocket error: HTTP error: 503 Service Unavailable");

    auto bad_scheme = WebSocket::connect({"http://127.0.0.1/", {}});
    ASSERT_FALSE(bad_scheme);
    EXPECT_EQ(bad_scheme.error().display(), "WebSocket error: URL error: URL scheme not supported");

    // The line break in the value would start a second header on the wire. The error names the
    // header but does not repeat its value.
    auto bad_header =
        WebSocket::connect({ws_base(platform) + "/c", {{"Cookie", "SID=abc\r\nX-Evil: 1"}}});
    ASSERT_FALSE(bad_header);
    EXPECT_EQ(bad_header.error().display(),
              "WebSocket error: HTTP format error: header `Cookie` is not a valid header line");

    // Borrows a port from a fake that is destroyed at the end of the block, leaving nothing
    // listening there. Only the start of the error is compared, as the rest is the system's
    // wording.
    std::uint16_t closed_port = 0;
    {
        FakeDxPlatform gone;
        closed_port = gone.port();
    }
    auto refused = WebSocket::connect({"ws://127.0.0.1:" + std::to_string(closed_port) + "/", {}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display().starts_with("WebSocket error: IO error: "))
        << refused.error().display();
    // The two are /forbidden and /unscripted.
    EXPECT_EQ(platform.requests().size(), 2u);  // the refused header never went out
}

TEST(WebSocket, RefusesAServerWhoseCertificateTheSystemDoesNotTrust) {
    testing::SelfSignedTlsServer server;
    auto socket =
        WebSocket::connect({"wss://127.0.0.1:" + std::to_string(server.port()) + "/c", {}});
    ASSERT_FALSE(socket);
    EXPECT_TRUE(socket.error().display().starts_with("WebSocket error: TLS error: "))
        << socket.error().display();
    // Pins the reason to certificate verification, since other TLS failures would share the prefix
    // checked above.
    EXPECT_NE(socket.error().display().find("certificate verify failed"), std::string::npos)
        << socket.error().display();
    // The client breaks off during the handshake, before the upgrade request and its headers could
    // be sent.
    EXPECT_EQ(server.completed_handshakes(), 0);
}

}  // namespace
}  // namespace velmora::net
