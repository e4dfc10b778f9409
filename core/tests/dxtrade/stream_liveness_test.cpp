// The stream thread against a platform that stops answering but keeps its connection open: it
// pings after every quiet read and ends when nothing at all came for its silence limit, so the
// session shows the loss instead of stale prices. A platform that keeps talking — frames or
// pongs — is never cut off.
#include <gtest/gtest.h>

#include <thread>

#include "dxtrade/ws/push_channel.hpp"
#include "support/dx_platform_script.hpp"
#include "support/fake_dx_platform.hpp"

namespace velmora::dxtrade {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::PushScript;
namespace dx = testing::dx;

// A stream thread on a channel that plays `script`, with the given read time-out and silence
// limit; the thread ends by itself once the stream does.
struct RunningStream {
    RunningStream(FakeDxPlatform& platform, PushScript script,
                  std::chrono::milliseconds read_timeout, std::chrono::milliseconds silence_limit) {
        platform.add_push_channel(std::move(script));
        const std::string authority = "127.0.0.1:" + std::to_string(platform.port());
        auto socket = net::WebSocket::connect(
            net::WebSocketRequest{"ws://" + authority + "/c", {{"Host", authority}}},
            net::WebSocketOptions{.close_timeout = 100ms});
        EXPECT_TRUE(socket) << socket.error().display();
        socket->set_read_timeout(read_timeout);
        auto [sender, receiver] = make_event_channel();
        events = std::move(receiver);
        thread = std::thread(
            [socket = std::move(*socket), sender = std::move(sender), silence_limit]() mutable {
                ws::stream(std::move(socket), std::move(sender), silence_limit);
            });
    }
    ~RunningStream() {
        events.reset();  // the stream ends at its next send
        thread.join();
    }

    std::optional<EventReceiver> events;
    std::thread thread;
};

bool is_heartbeat(const BrokerEvent& event) {
    return std::holds_alternative<broker_event::Heartbeat>(event);
}

// Nothing arrives and no ping is answered: heartbeats for a while, then the channel closes.
TEST(StreamLiveness, APlatformThatHangsWithItsConnectionOpenEndsTheStream) {
    FakeDxPlatform platform;
    RunningStream stream(platform, PushScript().never_read(), 20ms, 200ms);
    int heartbeats = 0;
    while (auto event = stream.events->recv()) {  // until the channel closes
        EXPECT_TRUE(is_heartbeat(*event));
        ++heartbeats;
    }
    EXPECT_GE(heartbeats, 1);
}

// No frame ever comes, but every ping is answered: 60 quiet reads of 50 ms each (3 s at the least)
// pass a silence limit of 2 s without the stream ending.
TEST(StreamLiveness, APlatformThatAnswersPingsIsNeverCutOff) {
    FakeDxPlatform platform;
    RunningStream stream(platform, PushScript(), 50ms, 2s);
    for (int heartbeats = 0; heartbeats < 60; ++heartbeats) {
        auto event = stream.events->recv();
        ASSERT_TRUE(event) << "the stream ended after " << heartbeats << " heartbeats";
        EXPECT_TRUE(is_heartbeat(*event));
    }
}

// Pings go unanswered (the platform reads nothing), but its own messages keep coming every
// 50 ms: the 60th of them arrives 3 s at the least after the start, past a silence limit of 2 s.
TEST(StreamLiveness, APlatformThatKeepsSendingIsNeverCutOff) {
    FakeDxPlatform platform;
    PushScript talking = PushScript().never_read();
    const std::string message = dx::frame({dx::short_locate_destinations_message({"LOC1"})});
    for (int i = 0; i < 200; ++i) {
        talking.pause(50ms).text(message);
    }
    RunningStream stream(platform, talking, 20ms, 2s);
    for (int messages = 0; messages < 60;) {
        auto event = stream.events->recv();
        ASSERT_TRUE(event) << "the stream ended after " << messages << " messages";
        if (std::holds_alternative<broker_event::ShortLocateDestinations>(*event)) {
            ++messages;
        }
    }
}

}  // namespace
}  // namespace velmora::dxtrade
