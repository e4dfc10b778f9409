// The window once the broker goes quiet: the real pump over a stream that stops sending (and
// stays open) and the real page on top of it. Once the last state is drawn nothing runs: no
// state-update, no animation frame, no timer shorter than the once-a-second clock.
#include <memory>
#include <stop_token>
#include <thread>

#include "busy_session.hpp"
#include "json/writer.hpp"
#include "session/event_pump.hpp"
#include "session/payloads.hpp"
#include "support/fake_broker.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

// Counts the animation frames and the timers the page asks for from now on; the timers are the
// virtual clock's, so a timer that re-arms itself shows when the clock is moved on.
constexpr std::string_view kCountRequests = R"js(
    window.__asked = { frames: 0, shortTimers: 0 };
    const frame = window.requestAnimationFrame.bind(window);
    window.__ownFrame = frame;
    window.requestAnimationFrame = (callback) => { __asked.frames += 1; return frame(callback); };
    for (const name of ["setTimeout", "setInterval"]) {
      const start = window[name];
      window[name] = (callback, delay, ...args) => {
        if (!(Number(delay) >= 1000)) __asked.shortTimers += 1;
        return start(callback, delay, ...args);
      };
    }
    window.__states = 0;
    window.__lastTick = 0;
    velmora.listen("state-update", (event) => {
      __states += 1;
      for (const quote of Object.values(event.payload.state.prices)) {
        __lastTick = Math.max(__lastTick, quote.volume || 0);
      }
    });
    return true;)js";

using PageQuiet = PageTest;

TEST_F(PageQuiet, OnceTheBrokerStopsSendingNothingRunsButTheOnceASecondClock) {
    AppState initial = bench::busy_session<AppState>(1000, 200, 5);
    initial.connected = true;
    native.answer("get_state", json::to_json_text(session::StatePayload{
                                   true, initial.current_account_id(), initial}));
    PageHarness& page = open_connected(SessionState{});
    page.js(kCountRequests);

    auto gui = std::make_shared<GuiState>(std::nullopt);
    test::install_session(*gui, std::make_shared<test::FakeBroker>(), std::move(initial));
    test::FakeStream stream = test::FakeStream::make();
    std::stop_source stop;
    const shell::AppHandle app = page.shell().app().handle();
    std::thread pump([&, streamer = std::move(stream.streamer)]() mutable {
        // Short waits: a pump that had anything left to send would send it soon.
        session::broker_event_pump(app, std::move(streamer), gui, stop.get_token(),
                                   session::PumpTimings{20ms});
    });
    constexpr int kTicks = 60;
    for (int tick = 1; tick <= kTicks; ++tick) {
        PriceQuote quote = bench::quote_of(tick % 5);
        quote.volume = tick;
        ASSERT_TRUE(stream.probe->send(broker_event::PriceUpdate{std::move(quote)}));
    }
    // The broker stops here, the stream stays open. The last tick reaches the page.
    ASSERT_TRUE(page.wait_for("__lastTick === " + std::to_string(kTicks)));
    ASSERT_TRUE(page.shell().wait_until([&] { return !app.latest_pending(); }));
    page.js(
        "await new Promise((resolve) => __ownFrame(() => __ownFrame(resolve))); "
        "return true;");
    const std::string states_before = page.js("return __states;");
    page.js("__asked.frames = 0; __asked.shortTimers = 0; return true;");

    // Frames of the test's own and the page's clock moved on past the once-a-second timer: the
    // page asks for no frame and no short timer, and no state comes.
    page.js(
        "await new Promise((resolve) => __ownFrame(() => __ownFrame(resolve))); "
        "return true;");
    page.advance(2500ms);
    page.shell().pump_for(100ms);  // against a pump that would still send: it wakes every 20 ms
    page.js(
        "await new Promise((resolve) => __ownFrame(() => __ownFrame(resolve))); "
        "return true;");
    EXPECT_EQ(page.js("return __asked;"), R"({"frames":0,"shortTimers":0})");
    EXPECT_EQ(page.js("return __states;"), states_before);
    EXPECT_FALSE(app.latest_pending());

    stop.request_stop();
    stream.probe->close();
    pump.join();
}

}  // namespace
}  // namespace velmora::gui::testing
