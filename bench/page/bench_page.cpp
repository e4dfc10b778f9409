// How long the page takes to show a large session state, and what a burst of updates costs it,
// in the real web view: run under an X server (xvfb-run -a build/bench/page/bench_page). Each
// "state-update" travels the real way: written once as JSON, handed to the page by the shell,
// parsed and rendered by the page's own script.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "busy_session.hpp"
#include "json/parse.hpp"
#include "support/page_harness.hpp"
#include "support/page_payloads.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SessionState large_session(int orders, int positions, int prices) {
    return bench::busy_session<SessionState>(orders, positions, prices);
}

// Listeners after the page's own. Singly, each update is laid out at once and followed to the
// second frame after it, by which the first frame that shows it has been drawn. In a burst the
// page is left to draw at its own pace; the probe notes the frame in which each update's marker
// (the volume of the quote "ZZZ") is first shown, on the wall clock the native side shares.
constexpr std::string_view kRenderProbe = R"js(
    window.__bench = { burst: false, updates: [], rendered: null, settle: null, shown: 0,
                       shownAt: 0 };
    __bench.expectRender = () => {
      __bench.rendered = new Promise((resolve) => { __bench.settle = resolve; });
      return true;
    };
    velmora.listen("state-update", (event) => {
      const arrived = __testProbe.lastStateUpdateArrived;
      const handled = performance.now();
      if (__bench.burst) {
        __bench.updates.push(handled - arrived);
        const marker = (event.payload.state.prices.ZZZ || {}).volume || 0;
        requestAnimationFrame(() => {
          if (marker > __bench.shown) {
            __bench.shown = marker;
            __bench.shownAt = performance.timeOrigin + performance.now();
          }
        });
        return;
      }
      document.body.offsetHeight;
      const laidOut = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        __bench.settle({ script: handled - arrived, layout: laidOut - handled,
                         frames: performance.now() - laidOut });
      }));
    });
    return true;)js";

// Medians of emit to the second frame, by state size, for the ratio printed at the end.
std::map<std::string, double>& render_medians() {
    static std::map<std::string, double> medians;
    return medians;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct PageUnderTest {
    explicit PageUnderTest(const SessionState& state) {
        native.answer("get_state", get_state_result(true, state));
        page.emplace(native);
        page->wait_for("__testView.sessionShown()", 30s);
        page->js(kRenderProbe);
    }

    ScriptedNative native;
    std::optional<PageHarness> page;
};

double number_in(const json::Value& object, std::string_view key) {
    const json::Object* members = object.as_object();
    const json::Value* value = members != nullptr ? members->find(key) : nullptr;
    return value != nullptr ? value->number_as_double().value_or(0.0) : 0.0;
}

double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The state again with every quote moved: a change of prices only, as most updates are.
SessionState with_prices_moved(SessionState state) {
    for (auto& [symbol, quote] : state.prices) {
        quote.bid = quote.bid.value_or(0) + 0.01;
        quote.last = quote.last.value_or(0) + 0.01;
    }
    return state;
}

// Arguments: orders, positions, prices. Each update changes the prices only.
void StateUpdateToRendered(benchmark::State& bench) {
    const SessionState state =
        large_session(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)),
                      static_cast<int>(bench.range(2)));
    const std::string payloads[] = {state_update(with_prices_moved(state)), state_update(state)};
    const std::string& payload = payloads[0];
    std::size_t next_payload = 0;
    PageUnderTest under_test(state);
    PageHarness& page = *under_test.page;
    const shell::AppHandle app = page.shell().app().handle();
    double script = 0;
    double layout = 0;
    double frames = 0;
    std::vector<double> times_ms;
    for (auto _ : bench) {
        page.js("return __bench.expectRender();");
        std::string copy = payloads[next_payload++ % 2];
        const auto start = Clock::now();
        app.emit_latest("state-update", std::move(copy));
        const std::string times = page.js("return await __bench.rendered;", 60s);
        times_ms.push_back(elapsed_ms(start));
        bench.SetIterationTime(times_ms.back() / 1000.0);
        const auto parsed = json::parse(times);
        if (!parsed) {
            bench.SkipWithError("the page did not report its render");
            return;
        }
        script += number_in(*parsed, "script");
        layout += number_in(*parsed, "layout");
        frames += number_in(*parsed, "frames");
    }
    const auto per_update = [&](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    bench.counters["page_script_ms"] = per_update(script);
    bench.counters["page_layout_ms"] = per_update(layout);
    bench.counters["to_2nd_frame_ms"] = per_update(frames);
    bench.counters["payload_kB"] = static_cast<double>(payload.size()) / 1024.0;
    bench.counters["emit_to_2nd_frame_median_ms"] = median_of(times_ms);
    render_medians()[fmt::format("{}/{}/{}", bench.range(0), bench.range(1), bench.range(2))] =
        median_of(times_ms);
}

// Arguments: orders, positions, prices. 200 updates, one every 5 ms, each with a marker of its
// own; the time is from the first until the page has shown the last.
void BurstOfUpdates(benchmark::State& bench) {
    constexpr int kUpdates = 200;
    constexpr auto kInterval = 5ms;
    constexpr std::int64_t kPlaceholder = 987654321;
    SessionState state =
        large_session(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)),
                      static_cast<int>(bench.range(2)));
    state.prices["ZZZ"] = PriceQuote{.symbol = "ZZZ", .bid = 1.0, .volume = kPlaceholder};
    const std::string base = state_update(state);
    const std::string placeholder = std::to_string(kPlaceholder);
    const std::size_t marker_at = base.find(placeholder);
    PageUnderTest under_test(state);
    PageHarness& page = *under_test.page;
    const shell::AppHandle app = page.shell().app().handle();
    page.js("__bench.burst = true; return true;");
    double busy = 0;
    double longest = 0;
    double lag = 0;
    double handled = 0;
    std::int64_t marker = 0;
    for (auto _ : bench) {
        page.js("__bench.updates = []; return true;");
        const auto start = Clock::now();
        double last_sent = 0;
        for (int i = 0; i < kUpdates; ++i) {
            std::string payload = base;
            payload.replace(marker_at, placeholder.size(), std::to_string(++marker));
            app.emit_latest("state-update", std::move(payload));
            last_sent = wall_ms();
            const auto next = start + (i + 1) * kInterval;
            while (Clock::now() < next) {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                g_usleep(200);
            }
        }
        page.wait_for("__bench.shown >= " + std::to_string(marker), 120s);
        bench.SetIterationTime(elapsed_ms(start) / 1000.0);
        const auto totals = json::parse(
            page.js("return { busy: __bench.updates.reduce((a, b) => a + b, 0),"
                    " longest: Math.max(0, ...__bench.updates), handled: __bench.updates.length,"
                    " shownAt: __bench.shownAt };"));
        if (!totals) {
            bench.SkipWithError("the page did not report its work");
            return;
        }
        lag += number_in(*totals, "shownAt") - last_sent;
        busy += number_in(*totals, "busy");
        handled += number_in(*totals, "handled");
        longest = std::max(longest, number_in(*totals, "longest"));
    }
    bench.counters["page_script_ms_per_burst"] =
        benchmark::Counter(busy, benchmark::Counter::kAvgIterations);
    bench.counters["updates_handled_per_burst"] =
        benchmark::Counter(handled, benchmark::Counter::kAvgIterations);
    bench.counters["longest_update_ms"] = longest;
    bench.counters["last_shown_after_last_sent_ms"] =
        benchmark::Counter(lag, benchmark::Counter::kAvgIterations);
}

BENCHMARK(StateUpdateToRendered)
    ->Args({1000, 200, 200})
    ->Args({20, 5, 10})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

BENCHMARK(BurstOfUpdates)
    ->Args({1000, 200, 200})
    ->Args({20, 5, 10})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace velmora::gui::testing

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& medians = velmora::gui::testing::render_medians();
    const auto large = medians.find("1000/200/200");
    const auto small = medians.find("20/5/10");
    if (large != medians.end() && small != medians.end() && small->second > 0) {
        std::printf("emit to 2nd frame, large state / small state (medians): %.2f (target <= 2)\n",
                    large->second / small->second);
    }
    return 0;
}
