/*
 * Runs the streamer and the account switch against a scripted platform on a local port. For the
 * stream, a handshake first consumes the snapshot, then its socket moves into a streamer whose
 * thread sends events through a channel until the script closes the connection or the receiver is
 * gone. For the switch, a handle sends requests to routes set by each test, and its account id and
 * Cookie header show what the reply changed. Several expectations depend on how the script's
 * pauses compare with the short time-outs chosen here.
 */
#include <gtest/gtest.h>

#include <future>

#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/streamer.hpp"
#include "dxtrade/ws/push_channel.hpp"
#include "support/dx_platform_script.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::dxtrade {
namespace {

using namespace std::chrono_literals;
using testing::FakeDxPlatform;
using testing::PushScript;
using testing::Reply;
namespace dx = testing::dx;

// Short limits keep the tests quick. The stream's read time-out of 300 ms is the one the scripts
// are measured against: a shorter pause should pass unnoticed, a longer one produces heartbeats.
Timings stream_timings() {
    Timings t;
    t.snapshot_read_timeout = 200ms;
    t.snapshot_window = 400ms;
    t.accounts_extension = 50ms;
    t.stream_read_timeout = 300ms;
    return t;
}

// A started stream on a channel that first delivers a snapshot with the accounts, then `rest`.
StartedStream start_stream(FakeDxPlatform& platform, PushScript rest_after_snapshot) {
    const PushScript script =
        PushScript()
            .text(dx::tracking_frame())
            .text(dx::frame({dx::accounts_message(dx::account("P1", true), {})}))
            .pause(300ms)  // past the snapshot's extension
            .append(rest_after_snapshot);
    // The script has to be in place before the handshake, which opens the channel that plays it.
    platform.add_push_channel(script);
    auto hs = ws::handshake(platform.base_url(), "SID=1", stream_timings());
    EXPECT_TRUE(hs) << hs.error().display();
    // The socket moves out of the handshake result, so from here on the streamer alone reads from
    // it.
    auto streamer = std::make_unique<DxTradeStreamer>(std::move(hs->socket),
                                                      stream_timings().stream_read_timeout);
    auto started = BrokerStreamer::start(std::move(streamer));
    EXPECT_TRUE(started);
    return std::move(*started);
}

// Resolved at compile time for each alternative of the variant. Kinds not named here become
// "other" instead of being dropped, so an unexpected event still breaks an exact comparison.
std::string kind_of(const BrokerEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, broker_event::Heartbeat>) {
                return "Heartbeat";
            } else if constexpr (std::is_same_v<E, broker_event::ShortLocateDestinations>) {
                return "ShortLocateDestinations";
            } else if constexpr (std::is_same_v<E, broker_event::UserSettings>) {
                return "UserSettings";
            } else if constexpr (std::is_same_v<E, broker_event::DefaultRoutes>) {
                return "DefaultRoutes";
            } else {
                return "other";
            }
        },
        event);
}

// Every event until the channel closes.
std::vector<std::string> drain_kinds(EventReceiver& events) {
    // The loop ends only when recv() returns nothing, so a script used with it has to bring the
    // stream to an end. Both callers finish theirs with close().
    std::vector<std::string> kinds;
    while (auto event = events.recv()) {
        kinds.push_back(kind_of(*event));
    }
    return kinds;
}

// The ping, the binary message and the envelope of unknown type must leave no event behind, and
// the unknown envelope must not stop the one after it in the same frame.
TEST(DxTradeStream, SendsEventsInFrameOrderAndEndsOnTheCloseFrame) {
    FakeDxPlatform platform;
    auto stream =
        start_stream(platform, PushScript()
                                   .ping()
                                   .binary("ignored")
                                   .text(dx::frame({dx::short_locate_destinations_message({"A"}),
                                                    dx::envelope("NOT_A_TYPE_WE_KNOW", "{}"),
                                                    dx::user_settings_message({{"k", "v"}})}))
                                   .text(dx::frame({dx::default_routes_message("P1", "ARCA")}))
                                   .pause(100ms)
                                   .close());
    // The list is exact and holds no heartbeat, so silences in the script must stay below the 300
    // ms read time-out; the pause before the close is 100 ms.
    EXPECT_EQ(
        drain_kinds(stream.events),
        (std::vector<std::string>{"ShortLocateDestinations", "UserSettings", "DefaultRoutes"}));
    stream.thread.join();
    // Read after the join, when the stream has finished; the single ping must have been answered
    // exactly once.
    EXPECT_EQ(platform.push_channels().at(0).pongs, 1);
}

TEST(DxTradeStream, SendsAHeartbeatForEverySilentReadAndKeepsTheDelayedMessageWhole) {
    FakeDxPlatform platform;
    // Each 700 ms pause spans two full read time-outs of 300 ms. The second pause lies inside a
    // message: its text is sent as an unfinished part, and the empty text after the pause
    // completes it. A reader that dropped the part at a time-out would lose the event.
    auto stream = start_stream(
        platform, PushScript()
                      .pause(700ms)
                      .partial_text(dx::frame({dx::short_locate_destinations_message({"A"})}))
                      .pause(700ms)
                      .text("")
                      .pause(100ms)
                      .close());
    const auto kinds = drain_kinds(stream.events);
    // Asks for two heartbeats and the message, fewer than the pauses allow, which leaves room for
    // slow timing. It also guards back() below against an empty list.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.back(), "ShortLocateDestinations");
    // Writing i + 1 < size() leaves out the last element without subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i], "Heartbeat");
    }
    stream.thread.join();
}

TEST(DxTradeStream, EndsWithACloseFrameOnceNobodyListens) {
    FakeDxPlatform platform;
    auto stream = start_stream(platform, PushScript());
    // Nothing follows the snapshot, so the first event comes from a read that timed out after 300
    // ms, well within the 2 s allowed.
    ASSERT_TRUE(stream.events.recv_timeout(2s).has_value());  // a heartbeat
    { EventReceiver gone = std::move(stream.events); }
    stream.thread.join();  // the next heartbeat finds nobody listening
    // The join shows only that the client side has ended. The platform may not have read the close
    // frame yet, so the test waits for it instead of checking once.
    EXPECT_TRUE(platform.wait_until(
        [](const FakeDxPlatform& p) { return p.push_channels().at(0).closed_by_client; }));
}

// The test framework builds a new fixture for each test, so routes and recorded requests do not
// carry over. Handles are local to the test bodies and are destroyed before the platform member.
class DxTradeHandleSwitch : public ::testing::Test {
  protected:
    // Starts with one cookie and account P1, the values the tests later look for to see whether a
    // switch changed anything.
    std::shared_ptr<DxTradeHandle> make_handle() {
        auth::CookieJar jar;
        jar.merge_set_cookie("SID=login1");
        return std::make_shared<DxTradeHandle>(
            SessionParts{.agent = std::make_unique<net::HttpAgent>(net::HttpSettings{}),
                         .base_url = platform.base_url(),
                         .csrf_token = "tok",
                         .tracking_id = "trk",
                         .cookies = std::move(jar),
                         .account_id = "P1"});
    }
    FakeDxPlatform platform;
};

TEST_F(DxTradeHandleSwitch, ARefusalIsAnErrorThatKeepsTheAccountButTakesTheCookies) {
    platform.route("POST", "/api/accounts/switch",
                   Reply::text("denied", 403).set_cookie("REFUSED=1"));
    auto handle = make_handle();
    // Has to exist before the switch, because it can only hold what is written while it is in
    // place.
    test_support::StderrCapture stderr_lines;
    auto refused = handle->switch_account("L 9");
    ASSERT_FALSE(refused);
    // The URL in the error carries the encoded id, L%209, while the log line checked next shows it
    // as given, "L 9".
    EXPECT_EQ(refused.error().display(), "HTTP error: HTTP 403 from " + platform.base_url() +
                                             "/api/accounts/switch?accountId=L%209: denied");
    EXPECT_NE(stderr_lines.text().find("[auth] switch_account got 403 for account L 9: denied\n"),
              std::string::npos);
    EXPECT_EQ(handle->account_id(), "P1");
    // Index 15 is the Cookie header. The text is searched and not compared, because the jar now
    // holds two cookies in no fixed order.
    EXPECT_NE(handle->auth_headers()[15].value.find("REFUSED=1"), std::string::npos);

    // Setting the same route again replaces the refusal, and the same handle can then switch: an
    // earlier failure does not block a later attempt.
    platform.route("POST", "/api/accounts/switch", Reply::text("").set_cookie("ACC=P2"));
    ASSERT_TRUE(handle->switch_account("P2"));
    EXPECT_EQ(handle->account_id(), "P2");
    EXPECT_EQ(platform.requests().back().target, "/api/accounts/switch?accountId=P2");
}

TEST_F(DxTradeHandleSwitch, AnUnreachablePlatformChangesNothing) {
    // Takes a port from a platform that is destroyed at the end of the inner scope, so the number
    // is a plausible one on which nobody should be listening any more.
    std::uint16_t closed_port = 0;
    {
        FakeDxPlatform gone;
        closed_port = gone.port();
    }
    auth::CookieJar jar;
    jar.merge_set_cookie("SID=login1");
    // Built by hand because make_handle() always points at the fixture's running platform.
    DxTradeHandle handle(
        SessionParts{.agent = std::make_unique<net::HttpAgent>(net::HttpSettings{}),
                     .base_url = "http://127.0.0.1:" + std::to_string(closed_port),
                     .cookies = std::move(jar),
                     .account_id = "P1"});
    auto failed = handle.switch_account("P2");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find(": Connection Failed: "), std::string::npos);
    EXPECT_EQ(handle.account_id(), "P1");
    // With a single cookie in the jar the header text is fixed, so it can be compared in full.
    EXPECT_EQ(handle.auth_headers()[15].value, "SID=login1");
}

// The jar is never locked across the switch's exchange: headers built while the switch waits for
// its answer come at once, with the cookies as they were; the reply's cookies join the jar after.
TEST_F(DxTradeHandleSwitch, RequestsStartedDuringASwitchDoNotWaitForIt) {
    // Two signals set the order: the route reports that the request has arrived, then holds its
    // reply until the test releases it. The route may run only once, since a second set_value() on
    // the same promise would throw.
    std::promise<void> switch_arrived;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    platform.route("POST", "/api/accounts/switch", [&](const testing::RecordedRequest&) {
        switch_arrived.set_value();
        answered.wait();
        return Reply::text("").set_cookie("ACC=P2");
    });
    auto handle = make_handle();
    auto switching = std::async(std::launch::async, [&] { return handle->switch_account("P2"); });
    // Without this wait the headers could be built before the switch had even started, and the
    // test would prove nothing.
    switch_arrived.get_future().wait();
    // If this call did wait for the switch, the test would hang instead of failing, because the
    // reply is released only further down.
    const net::Headers during = handle->auth_headers();  // does not wait for the switch
    EXPECT_EQ(during[15].value, "SID=login1");
    answer.set_value();
    // get() returns once the switch has finished, so the jar already holds the reply's cookies
    // when it is read next.
    EXPECT_TRUE(switching.get());
    EXPECT_NE(handle->auth_headers()[15].value.find("ACC=P2"), std::string::npos);
}

}  // namespace
}  // namespace velmora::dxtrade
