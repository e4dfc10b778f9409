// The event pump: order lists logged under their own account before anything else, short-locate
// events forwarded before the state update, the whole state sent when events changed it, events
// that wait together sent as one state, the newest state waiting while the page holds one,
// the session's own stop token ending it within one wait, and a stream that ends shown as
// disconnected.
#include "session/event_pump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "debug.hpp"
#include "json/number_text.hpp"
#include "json/writer.hpp"
#include "support/eventually.hpp"
#include "support/fake_broker.hpp"
#include "support/records.hpp"
#include "support/session_harness.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using namespace std::chrono_literals;
namespace rec = test_support;

constexpr PumpTimings kShortWait{50ms};
constexpr auto kGenerous = 10s;  // against hangs only

const std::string kDisconnected = R"({"connected":false,"account":null,"status":"Disconnected"})";

constexpr std::string_view kAaplBid = R"("AAPL":{"symbol":"AAPL","bid":)";

std::string aapl_bid(double bid) {
    return std::string(kAaplBid) + json::double_text(bid) + ",";
}

class EventPumpTest : public ::testing::Test {
  protected:
    EventPumpTest() {
        AppState state;
        state.current_account = rec::account("A1");
        state.accounts = {rec::account("A1"), rec::account("A2")};
        test::install_session(*harness_.gui, std::make_shared<test::FakeBroker>(), state);
    }

    ~EventPumpTest() override {
        stop_.request_stop();
        stream_.probe->close();
        if (pump_.valid()) {
            EXPECT_EQ(pump_.wait_for(kGenerous), std::future_status::ready);
        }
    }

    // Runs the pump on a thread of its own, as connect does.
    void start_pump(PumpTimings timings = kShortWait) {
        pump_ = std::async(std::launch::async,
                           [this, timings, streamer = std::move(stream_.streamer)]() mutable {
                               broker_event_pump(harness_.page.app(), std::move(streamer),
                                                 harness_.gui, stop_.get_token(), timings);
                           });
        ASSERT_TRUE(stream_.probe->wait_started());
    }

    bool pump_ended(std::chrono::milliseconds within = kGenerous) {
        return pump_.wait_for(within) == std::future_status::ready;
    }

    // Sends `event`, then waits until the pump has handled it.
    void send_and_settle(BrokerEvent event) {
        ASSERT_TRUE(stream_.probe->send(std::move(event)));
        settle();
    }
    // The channel is a FIFO and the pump handles one event at a time: once a marker quote
    // comes back as a state update, everything sent before it is done.
    void settle() {
        const double bid = ++marker_bid_;
        ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("MARKER", bid)}));
        const std::string marker =
            R"("MARKER":{"symbol":"MARKER","bid":)" + json::double_text(bid) + ",";
        ASSERT_TRUE(test::eventually([&] {
            const auto updates = harness_.page.payloads("state-update");
            return !updates.empty() && updates.back().find(marker) != std::string::npos;
        }));
    }

    void start_order_log() {
        harness_.gui->order_logger.set(OrderLogger::start(dir_.path() / "orders.db").value());
    }
    std::vector<test::Row> logged_rows() {
        if (auto logger = harness_.gui->order_logger.exchange(std::nullopt)) {
            EXPECT_TRUE(logger->shutdown_and_wait(kGenerous));
        }
        return test::query(dir_.path() / "orders.db",
                           "SELECT account_id, order_id FROM orders ORDER BY id");
    }

    AppState state() const { return harness_.gui->state.get().value(); }

    testing::TempDir dir_;
    test::SessionHarness harness_;
    test::FakeStream stream_ = test::FakeStream::make();
    std::stop_source stop_;
    std::future<void> pump_;
    double marker_bid_ = 0.0;
};

TEST_F(EventPumpTest, OrdersOfAnyAccountAreLoggedButOnlyTheCurrentOnesReachThePage) {
    start_order_log();
    start_pump();
    send_and_settle(broker_event::Orders{"A2", {rec::order("foreign")}});
    EXPECT_TRUE(state().orders.empty());
    EXPECT_EQ(harness_.page.payloads("state-update").size(), 1u);  // the marker's only

    harness_.page.clear();
    ASSERT_TRUE(stream_.probe->send(broker_event::Orders{"A1", {rec::order("mine")}}));
    ASSERT_TRUE(harness_.page.wait_for_events(1));
    EXPECT_EQ(state().orders, std::vector{rec::order("mine")});
    EXPECT_EQ(harness_.page.events().front().name, "state-update");
    EXPECT_NE(harness_.page.events().front().payload.find(R"("orderId":"mine")"),
              std::string::npos);

    const std::vector<test::Row> expected = {{std::string("A2"), std::string("foreign")},
                                             {std::string("A1"), std::string("mine")}};
    EXPECT_EQ(logged_rows(), expected);
}

TEST_F(EventPumpTest, ShortLocateEventsFollowTheStateThatHoldsThem) {
    start_pump();
    const ShortLocateRequest request = rec::locate("L1", ShortLocateStatus::Quoted);
    ASSERT_TRUE(stream_.probe->send(broker_event::ShortLocateUpdate{request}));
    ASSERT_TRUE(stream_.probe->send(broker_event::ShortLocateDestinations{{"LOC1", "LOC2"}}));
    settle();
    const test::RecordedEvent destinations{"short-locate-destinations", R"(["LOC1","LOC2"])"};
    ASSERT_TRUE(test::eventually(
        [&] { return std::ranges::count(harness_.page.events(), destinations) == 1; }));

    // The upsert is a change: the state that holds it, then the event. A new destination list
    // is no change of what the page renders: no state update of its own.
    const auto events = harness_.page.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].name, "state-update");
    EXPECT_NE(events[0].payload.find(R"("short_locate_requests":[{"id":"L1")"), std::string::npos);
    EXPECT_EQ(events[1], (test::RecordedEvent{"short-locate-update", json::to_json_text(request)}));
    // With the marker's, whichever batches the events fell into.
    EXPECT_LE(std::ranges::count(harness_.page.names(), "state-update"), 2);
    EXPECT_EQ(state().short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
}

TEST_F(EventPumpTest, EventsThatChangeNothingSendNothing) {
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::Heartbeat{}));
    ASSERT_TRUE(stream_.probe->send(broker_event::AccountMetrics{"A2", rec::equity(5.0)}));
    settle();
    EXPECT_EQ(harness_.page.names(), std::vector<std::string>{"state-update"});  // the marker
    EXPECT_EQ(state().metrics_cache.at("A2"), rec::equity(5.0));
}

TEST_F(EventPumpTest, EventsAreAppliedInTheOrderTheyWereSentAndTheLastStateIsSent) {
    start_pump();
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(stream_.probe->send(
            broker_event::PriceUpdate{rec::quote("AAPL", static_cast<double>(i))}));
    }
    settle();
    // Events that waited together went out as one state: fewer updates, never an older one
    // after a newer one, and the newest among them.
    const auto updates = harness_.page.payloads("state-update");
    ASSERT_LE(updates.size(), 21u);
    double last_bid = 0;
    for (const std::string& update : updates) {
        const auto at = update.find(kAaplBid);
        ASSERT_NE(at, std::string::npos);
        const double bid = std::stod(update.substr(at + kAaplBid.size()));
        EXPECT_GE(bid, last_bid);
        last_bid = bid;
    }
    EXPECT_EQ(last_bid, 20.0);
    EXPECT_EQ(state().prices.at("AAPL").bid, 20.0);
}

// Between two quotes, the lists change outside the pump, as a refresh or a connect changes them:
// the state after the next quote carries the new lists, not the ones the pump wrote before.
TEST_F(EventPumpTest, ListsChangedOutsideThePumpGoWithItsNextState) {
    start_pump();
    settle();
    struct Change {
        const char* what;
        void (*apply)(AppState&);
        std::string_view shown;
    };
    const Change changes[] = {
        {"orders", [](AppState& s) { s.orders = {rec::order("R1")}; }, R"("orderId":"R1")"},
        {"positions", [](AppState& s) { s.positions = {rec::position("RP")}; }, R"("RP")"},
        {"instruments", [](AppState& s) { s.instruments = {rec::instrument("RI", "RS")}; },
         R"("RS")"},
    };
    for (const Change& change : changes) {
        ASSERT_TRUE(harness_.gui->with_state_of(
            harness_.gui->session_token(),
            [&](std::optional<AppState>& current) { change.apply(*current); }));
        settle();
        EXPECT_NE(harness_.page.payloads("state-update").back().find(change.shown),
                  std::string::npos)
            << change.what;
    }
    AppState replaced = state();
    replaced.orders = {rec::order("R2")};
    harness_.gui->state.set(replaced);
    settle();
    EXPECT_NE(harness_.page.payloads("state-update").back().find(R"("orderId":"R2")"),
              std::string::npos);
}

// The pump hands on the lists that grow with the account without comparing them after quotes
// and account figures: applying those leaves every list as it was.
TEST(EventPumpLists, QuotesAndAccountFiguresLeaveTheListsAsTheyWere) {
    AppState state;
    state.current_account = rec::account("A1");
    state.positions = {rec::position("P1")};
    state.orders = {rec::order("O1")};
    state.instruments = {rec::instrument("I1", "AAPL")};
    const BrokerEvent events[] = {
        broker_event::PriceUpdate{rec::quote("AAPL", 1.0)},
        broker_event::PriceUpdate{rec::quote("NEW", 2.0)},
        broker_event::AccountMetrics{"A1", rec::equity(5.0)},
        broker_event::AccountMetrics{"", rec::equity(6.0)},
        broker_event::AccountMetrics{"A2", rec::equity(7.0)},
    };
    for (const BrokerEvent& event : events) {
        AppState applied = state;
        (void)applied.apply(event);
        EXPECT_EQ(applied.positions, state.positions);
        EXPECT_EQ(applied.orders, state.orders);
        EXPECT_EQ(applied.instruments, state.instruments);
    }
}

// The page's side held by the test: while the page works on one state, events pile up and are
// applied, the next state is written meanwhile and waits, each newer one in its place, and the
// page's acknowledgement brings the newest at once.
TEST_F(EventPumpTest, WhileThePageHoldsAStateOnlyTheNewestFollowsItsAcknowledgement) {
    harness_.page.hold_acknowledgements();
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)}));
    ASSERT_TRUE(harness_.page.wait_for_held());
    for (int i = 2; i <= 1000; ++i) {
        ASSERT_TRUE(stream_.probe->send(
            broker_event::PriceUpdate{rec::quote("AAPL", static_cast<double>(i))}));
    }
    const auto newest_written = [&] {
        const auto written = harness_.page.payloads("state-update");
        return written.back().find(aapl_bid(1000.0)) != std::string::npos;
    };
    ASSERT_TRUE(test::eventually(newest_written));  // written before the page asked for it
    EXPECT_EQ(harness_.page.delivered().size(), 1u);

    ASSERT_TRUE(harness_.page.release_acknowledgement());
    ASSERT_TRUE(harness_.page.wait_for_delivered(2));
    ASSERT_TRUE(harness_.page.wait_for_held());
    const auto delivered = harness_.page.delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_NE(delivered[0].payload.find(aapl_bid(1.0)), std::string::npos);
    EXPECT_NE(delivered[1].payload.find(aapl_bid(1000.0)), std::string::npos);
}

// Whichever batches the events fall into, the short-locate event reaches the page after a state
// that already holds its request, and the newest state comes last.
TEST_F(EventPumpTest, APageEventWaitsWithTheStateThatHoldsItWhileThePageHoldsOne) {
    harness_.page.hold_acknowledgements();
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)}));
    ASSERT_TRUE(harness_.page.wait_for_held());
    const ShortLocateRequest request = rec::locate("L1", ShortLocateStatus::Quoted);
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 2.0)}));
    ASSERT_TRUE(stream_.probe->send(broker_event::ShortLocateUpdate{request}));
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 3.0)}));
    ASSERT_TRUE(test::eventually([&] { return state().prices.at("AAPL").bid == 3.0; }));
    EXPECT_EQ(harness_.page.delivered().size(), 1u);  // the locate waits with its state

    const test::RecordedEvent locate{"short-locate-update", json::to_json_text(request)};
    ASSERT_TRUE(harness_.page.release_acknowledgement(true));
    const auto last_state = [&] {
        const auto states = harness_.page.payloads("state-update");
        return states.empty() ? std::string() : states.back();
    };
    ASSERT_TRUE(test::eventually([&] {
        return std::ranges::count(harness_.page.delivered(), locate) == 1 &&
               last_state().find(aapl_bid(3.0)) != std::string::npos;
    }));
    const auto delivered = harness_.page.delivered();
    const auto at = std::ranges::find(delivered, locate);
    ASSERT_NE(at, delivered.begin());
    EXPECT_EQ(std::prev(at)->name, "state-update");
    EXPECT_NE(std::prev(at)->payload.find(R"("id":"L1")"), std::string::npos);
    EXPECT_LE(delivered.size(), 4u);
    EXPECT_NE(last_state().find(R"("id":"L1")"), std::string::npos);
}

// A list of short locates arrives as one event per request: while the page holds a state, the
// whole list leaves one state waiting, not one per request, and a command's answer passes it.
TEST_F(EventPumpTest, ALongListOfShortLocatesLeavesOneStateWaitingAndAnswersPassIt) {
    harness_.page.hold_acknowledgements();
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)}));
    ASSERT_TRUE(harness_.page.wait_for_held());
    constexpr std::size_t kLocates = 200;
    for (std::size_t i = 0; i < kLocates; ++i) {
        ASSERT_TRUE(stream_.probe->send(broker_event::ShortLocateUpdate{
            rec::locate("L" + std::to_string(i), ShortLocateStatus::Quoted)}));
    }
    const auto locates_emitted = [&] {
        return static_cast<std::size_t>(
            std::ranges::count(harness_.page.names(), "short-locate-update"));
    };
    ASSERT_TRUE(test::eventually([&] { return locates_emitted() == kLocates; }));
    shell::Responder(harness_.page.outbox(), 7, "refresh").resolve("null");
    ASSERT_TRUE(harness_.page.wait_for_answers(1));  // while the page still holds its state
    EXPECT_EQ(harness_.page.delivered().size(), 1u);

    ASSERT_TRUE(harness_.page.release_acknowledgement());
    ASSERT_TRUE(harness_.page.wait_for_delivered(2 + kLocates));
    const auto delivered = harness_.page.delivered();
    ASSERT_EQ(delivered.size(), 2 + kLocates);
    EXPECT_EQ(delivered[1].name, "state-update");  // the one state that waited, the newest
    EXPECT_NE(delivered[1].payload.find(R"("id":"L199")"), std::string::npos);
    for (std::size_t i = 0; i < kLocates; ++i) {
        EXPECT_EQ(delivered[2 + i].name, "short-locate-update");
    }
}

TEST_F(EventPumpTest, AStreamThatEndsWhileThePageHoldsAStateStillDeliversTheLastOne) {
    harness_.page.hold_acknowledgements();
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)}));
    ASSERT_TRUE(harness_.page.wait_for_held());
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 9.0)}));
    stream_.probe->close();
    ASSERT_TRUE(pump_ended());
    ASSERT_TRUE(harness_.page.release_acknowledgement(true));
    ASSERT_TRUE(harness_.page.wait_for_delivered(3));
    const auto delivered = harness_.page.delivered();
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_NE(delivered[1].payload.find(aapl_bid(9.0)), std::string::npos);
    EXPECT_EQ(delivered[2], (test::RecordedEvent{"connection-status", kDisconnected}));
}

TEST_F(EventPumpTest, WithoutAStateEventsAreDropped) {
    harness_.gui->state.set(std::nullopt);
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)}));
    stream_.probe->close();
    ASSERT_TRUE(pump_ended());
    EXPECT_EQ(harness_.gui->state.get(), std::nullopt);
    EXPECT_EQ(harness_.page.names(), std::vector<std::string>{"connection-status"});
}

TEST_F(EventPumpTest, ItsStopTokenEndsItWithinOneWaitWithoutAWord) {
    start_pump(PumpTimings{200ms});
    stop_.request_stop();
    ASSERT_TRUE(pump_ended());  // no event woke it: the end of a wait did
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_TRUE(harness_.gui->connected.get());
    EXPECT_FALSE(stream_.probe->pump_listening());
}

TEST_F(EventPumpTest, APumpWhoseSessionEndedBeforeItRanNeverStartsTheStream) {
    stop_.request_stop();
    broker_event_pump(harness_.page.app(), std::move(stream_.streamer), harness_.gui,
                      stop_.get_token(), kShortWait);
    EXPECT_FALSE(stream_.probe->started());
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_TRUE(harness_.gui->connected.get());
}

TEST_F(EventPumpTest, TheEventThatFindsTheTokenSetIsDroppedUnprocessed) {
    start_order_log();
    start_pump(PumpTimings{10s});  // only the event can wake it
    stop_.request_stop();
    ASSERT_TRUE(stream_.probe->send(broker_event::Orders{"A1", {rec::order("late")}}));
    ASSERT_TRUE(pump_ended());
    EXPECT_TRUE(state().orders.empty());
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_TRUE(logged_rows().empty());
}

TEST_F(EventPumpTest, AStreamThatEndsIsShownDisconnectedAndTheStateStays) {
    start_pump();
    send_and_settle(broker_event::Orders{"A1", {rec::order("O1")}});
    stream_.probe->close();
    ASSERT_TRUE(pump_ended());
    EXPECT_FALSE(harness_.gui->connected.get());
    EXPECT_EQ(harness_.page.payloads("connection-status"), std::vector{kDisconnected});
    EXPECT_EQ(state().orders, std::vector{rec::order("O1")});
}

TEST_F(EventPumpTest, AStreamerThatDoesNotStartIsShownDisconnected) {
    struct Case {
        std::string what;
        std::function<void(test::StreamProbe&)> break_start;
    };
    const Case cases[] = {
        {"fails", [](test::StreamProbe& p) { p.fail_start(Error::websocket("socket gone")); }},
        {"throws", [](test::StreamProbe& p) { p.throw_on_start("streamer exploded"); }},
    };
    for (const Case& c : cases) {
        test::SessionHarness harness;
        harness.gui->connected.set(true);
        harness.gui->state.set(AppState{});
        auto stream = test::FakeStream::make();
        c.break_start(*stream.probe);
        const test_support::StderrCapture quiet;
        broker_event_pump(harness.page.app(), std::move(stream.streamer), harness.gui,
                          std::stop_source().get_token(), kShortWait);
        EXPECT_TRUE(stream.probe->started()) << c.what;
        EXPECT_FALSE(harness.gui->connected.get()) << c.what;
        EXPECT_EQ(harness.page.payloads("connection-status"), std::vector{kDisconnected}) << c.what;
        EXPECT_EQ(harness.gui->state.get(), AppState{}) << c.what;
        EXPECT_TRUE(quiet.lines().empty()) << c.what;
    }
}

TEST_F(EventPumpTest, AStoppedSessionWhoseStreamEndsSaysNothing) {
    start_pump();
    stop_.request_stop();
    stream_.probe->close();
    ASSERT_TRUE(pump_ended());
    EXPECT_TRUE(harness_.page.events().empty());
    EXPECT_TRUE(harness_.gui->connected.get());
}

TEST_F(EventPumpTest, WithDebugOffThePumpWritesNothing) {
    if (debug_enabled()) {
        GTEST_SKIP() << "runs with VELMORA_DEBUG unset";
    }
    const test_support::StderrCapture lines;
    start_pump();
    harness_.gui->state.set(std::nullopt);
    ASSERT_TRUE(stream_.probe->send(broker_event::Heartbeat{}));
    harness_.gui->state.set(AppState{});
    send_and_settle(broker_event::PriceUpdate{rec::quote("AAPL", 1.0)});
    stream_.probe->close();
    ASSERT_TRUE(pump_ended());
    EXPECT_TRUE(lines.lines().empty());
}

class EventPumpDebugLines : public EventPumpTest {
  protected:
    void SetUp() override {
        if (!debug_enabled()) {
            GTEST_SKIP() << "needs VELMORA_DEBUG";
        }
    }

    std::vector<std::string> pump_lines() const { return lines_.lines_starting("[gui-ws]"); }

    test_support::StderrCapture lines_;
};

TEST_F(EventPumpDebugLines, OneLinePerAppliedEventAndPerStateUpdate) {
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::AccountSwitched{"A2"}));
    ASSERT_TRUE(harness_.page.wait_for_events(1));  // sent apart from the marker's
    settle();
    const std::vector<std::string> expected = {
        R"([gui-ws] event=AccountSwitched { account_id: "A2" } applied=true account_before=Some("A1") account_after=Some("A2"))",
        R"([gui-ws] emitting state-update: account=Some("A2") metrics=false positions=0 orders=0)",
        R"([gui-ws] event=PriceUpdate(PriceQuote { symbol: "MARKER", bid: Some(1.0), ask: None, last: None, timestamp: None, volume: None }) applied=true account_before=Some("A2") account_after=Some("A2"))",
        R"([gui-ws] emitting state-update: account=Some("A2") metrics=false positions=0 orders=0)",
    };
    EXPECT_EQ(pump_lines(), expected);
}

TEST_F(EventPumpDebugLines, AnEventWithoutAStateIsNamedAsDropped) {
    harness_.gui->state.set(std::nullopt);
    start_pump();
    ASSERT_TRUE(stream_.probe->send(broker_event::Heartbeat{}));
    stream_.probe->close();
    ASSERT_TRUE(pump_ended());
    EXPECT_EQ(pump_lines(),
              std::vector<std::string>{"[gui-ws] event=Heartbeat \u2014 no state to apply to"});
}

TEST_F(EventPumpDebugLines, ALongEventIsCutToItsFirst200CharactersNeverInsideOne) {
    start_pump();
    std::string code(150, 'a');
    for (int i = 0; i < 100; ++i) {
        code += "\xC3\xA9";  // "é": two bytes, one character
    }
    send_and_settle(broker_event::ShortLocateDestinations{{code}});
    const std::string line = pump_lines().at(0);
    const std::string prefix = "[gui-ws] event=";
    const std::string tail = " applied=false";
    ASSERT_TRUE(line.starts_with(prefix));
    const auto end = line.find(tail);
    ASSERT_NE(end, std::string::npos) << line;
    const std::string head = R"(ShortLocateDestinations([")";
    std::string expected = head + std::string(150, 'a');
    for (std::size_t i = head.size() + 150; i < 200; ++i) {
        expected += "\xC3\xA9";
    }
    EXPECT_EQ(line.substr(prefix.size(), end - prefix.size()), expected);
}

}  // namespace
}  // namespace velmora::gui::session
