// Every wait of the WebSocket client ends at its bound, also when the peer stops taking part:
// it never answers the upgrade or our close, or stops reading while we send. Run under the
// sanitizer build with detect_stack_use_after_return=1: a step still pending when its call has
// returned must never write into that call's frame.
#include <gtest/gtest.h>

#include "net/websocket.hpp"
#include "support/fake_dx_platform.hpp"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::PushScript;

WebSocketRequest request_to(const FakeDxPlatform& platform, std::string_view path) {
    const std::string authority = "127.0.0.1:" + std::to_string(platform.port());
    return WebSocketRequest{"ws://" + authority + std::string(path), {{"Host", authority}}};
}

std::string failure_of(const WsReadResult& result) {
    const auto* failed = std::get_if<ws::Failed>(&result);
    return failed != nullptr ? failed->error.display() : "<not a failure>";
}

const std::string kClosedText = "WebSocket error: Trying to work with closed connection";

// The peer takes the close frame and never answers it: close() gives up at its bound, with or
// without a read left pending by an earlier time-out, and the connection is over afterwards.
TEST(WebSocketDeadlines, ACloseThatIsNeverAnsweredReturnsAtItsBound) {
    for (const bool read_pending : {false, true}) {
        FakeDxPlatform platform;
        platform.add_push_channel(PushScript().never_read());
        auto socket = WebSocket::connect(request_to(platform, "/c"),
                                         WebSocketOptions{.close_timeout = 100ms});
        ASSERT_TRUE(socket) << socket.error().display();
        if (read_pending) {
            socket->set_read_timeout(20ms);
            ASSERT_TRUE(std::holds_alternative<ws::TimedOut>(socket->read()));
        }
        socket->close();
        EXPECT_EQ(failure_of(socket->read()), kClosedText) << read_pending;
        EXPECT_EQ(socket->send_text("late").error().display(), kClosedText);
        EXPECT_FALSE(platform.push_channels().at(0).closed_by_client);
    }
}

// The peer stops reading: our writes fill the socket buffers and then wait; the send that cannot
// be written within its bound fails, and the connection is cut (a half-written frame cannot be
// resumed). Closing it afterwards returns at once.
TEST(WebSocketDeadlines, ASendToAPeerThatStoppedReadingFailsAtItsBound) {
    FakeDxPlatform platform;
    platform.add_push_channel(PushScript().never_read());
    auto socket =
        WebSocket::connect(request_to(platform, "/c"),
                           WebSocketOptions{.send_timeout = 200ms, .close_timeout = 100ms});
    ASSERT_TRUE(socket) << socket.error().display();
    const std::string megabyte(1024 * 1024, 'x');
    std::optional<Error> failure;
    for (int sent = 0; sent < 1024 && !failure; ++sent) {
        if (auto result = socket->send_text(megabyte); !result) {
            failure = result.error();
        }
    }
    ASSERT_TRUE(failure) << "1 GiB went into a socket nobody reads";
    EXPECT_EQ(failure->display(), "WebSocket error: IO error: Connection timed out");
    EXPECT_EQ(socket->send_text("more").error().display(), kClosedText);
    EXPECT_EQ(socket->ping().error().display(), kClosedText);
    socket->close();
}

// The server takes the upgrade request and never answers it: connect fails at its bound.
TEST(WebSocketDeadlines, AnUpgradeThatIsNeverAnsweredFailsAtTheConnectBound) {
    FakeDxPlatform platform;
    platform.hold("GET", "/c");
    auto socket =
        WebSocket::connect(request_to(platform, "/c"), WebSocketOptions{.connect_timeout = 200ms});
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().display(), "WebSocket error: IO error: Connection timed out");
    // The platform's thread may read the request after the client has given up.
    EXPECT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.requests_to("/c").size() == 1; }));
}

// Pongs and other frames count as heard; a peer that does not read never answers a ping.
TEST(WebSocketDeadlines, APongCountsAsHeard) {
    FakeDxPlatform platform;
    platform.add_push_channel(PushScript());
    auto socket = WebSocket::connect(request_to(platform, "/c"));
    ASSERT_TRUE(socket) << socket.error().display();
    socket->set_read_timeout(20ms);
    const auto opened = socket->last_heard();
    ASSERT_TRUE(socket->ping());
    for (int reads = 0; reads < 1000 && socket->last_heard() == opened; ++reads) {
        // the pong is taken in while reading
        ASSERT_TRUE(std::holds_alternative<ws::TimedOut>(socket->read()));
    }
    EXPECT_GT(socket->last_heard(), opened);
    socket->close();
    EXPECT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.push_channels().at(0).closed_by_client; }));
}

}  // namespace
}  // namespace velmora::net
