// How long the page takes to show a large session state, and what a burst of updates costs it,
// in the real web view: run under an X server (xvfb-run -a build/bench/page/bench_page). Each
// "state-update" travels the real way: written once as JSON, handed to the page by the shell,
// parsed and rendered by the page's own script.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>

#include <chrono>
#include <optional>
#include <string>

#include "json/parse.hpp"
#include "support/page_harness.hpp"
#include "support/page_payloads.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string symbol_of(int index) {
    return fmt::format("S{:03}", index);
}

std::string time_of(int index) {
    const int seconds = 9 * 3600 + 30 * 60 + index * 20;
    return fmt::format("2024-01-15T{:02}:{:02}:{:02}Z", seconds / 3600, seconds / 60 % 60,
                       seconds % 60);
}

// A busy session: most orders filled, a fifth still working, the later ones closing what the
// earlier ones opened, so the profit matching has real work.
Order order_number(int index, int symbols) {
    const bool working = index % 5 == 4;
    const bool opening = index < 600;
    Order order{
        .account = "A1",
        .order_id = std::to_string(index),
        .order_type = index % 3 == 0 ? "MARKET" : "LIMIT",
        .instrument = symbol_of(index % symbols),
        .status = working ? "WORKING" : (index % 7 == 0 ? "CANCELED" : "FILLED"),
        .side = (index % 2 == 0) == opening ? "BUY" : "SELL",
        .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = opening ? "OPENING" : "CLOSING"}},
        .transaction_time = time_of(index),
        .order_chain_id = "C" + std::to_string(index),
        .quantity = 100.0,
        .limit_price = 10.0 + index % 50,
    };
    if (!working) {
        order.average_price = 10.0 + index % 50 + 0.25;
        order.filled_quantity = index % 7 == 0 ? 40.0 : 100.0;
    }
    return order;
}

SessionState large_session(int orders, int positions, int prices) {
    const Account current{
        .id = "A1", .account_code = "ACC-1", .paper_money = true, .currency = "USD"};
    SessionState state;
    state.current_account = current;
    state.accounts = {current, Account{.id = "A2", .account_code = "ACC-2"}};
    state.metrics = AccountMetrics{.open_pl = -120.5,
                                   .equity = 250000.0,
                                   .initial_margin = 12000.0,
                                   .stock_buying_power = 90000.0,
                                   .day_closed_pl = 310.25};
    for (int i = 0; i < positions; ++i) {
        state.positions.push_back(
            Position{.position_key = PositionKey{.instrument_id = std::to_string(i),
                                                 .position_code = "P" + std::to_string(i)},
                     .quantity = i % 2 == 0 ? 100.0 : -50.0,
                     .cost = 1000.0 + i,
                     .cost_basis = 10.0 + i % 50,
                     .symbol = symbol_of(i)});
    }
    for (int i = 0; i < orders; ++i) {
        state.orders.push_back(order_number(i, std::max(positions, 1)));
    }
    for (int i = 0; i < prices; ++i) {
        const double mid = 10.0 + i % 50;
        state.prices[symbol_of(i)] =
            PriceQuote{.symbol = symbol_of(i), .bid = mid - 0.01, .ask = mid + 0.01, .last = mid};
    }
    return state;
}

// Listeners after the page's own. Singly, each update is laid out at once and followed to the
// second frame after it, by which the first frame that shows it has been drawn. In a burst the
// page is left to draw at its own pace and only its handler's time is taken.
constexpr std::string_view kRenderProbe = R"js(
    window.__bench = { burst: false, updates: [], rendered: null, settle: null };
    __bench.expectRender = () => {
      __bench.rendered = new Promise((resolve) => { __bench.settle = resolve; });
      return true;
    };
    velmora.listen("state-update", () => {
      const arrived = __testProbe.stateUpdateArrived[__testProbe.stateUpdateArrived.length - 1];
      const handled = performance.now();
      if (__bench.burst) {
        __bench.updates.push(handled - arrived);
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

struct PageUnderTest {
    explicit PageUnderTest(const SessionState& state) {
        native.answer("get_state", get_state_result(true, state));
        page.emplace(native);
        page->wait_for("connected === true", 30s);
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

// Arguments: orders, positions, prices.
void StateUpdateToRendered(benchmark::State& bench) {
    const SessionState state =
        large_session(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)),
                      static_cast<int>(bench.range(2)));
    const std::string payload = state_update(state);
    PageUnderTest under_test(state);
    PageHarness& page = *under_test.page;
    const shell::AppHandle app = page.shell().app().handle();
    double script = 0;
    double layout = 0;
    double frames = 0;
    for (auto _ : bench) {
        page.js("return __bench.expectRender();");
        std::string copy = payload;
        const auto start = Clock::now();
        app.emit("state-update", std::move(copy));
        const std::string times = page.js("return await __bench.rendered;", 60s);
        bench.SetIterationTime(elapsed_ms(start) / 1000.0);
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
}

// Arguments: orders, positions, prices. 200 updates, one every 5 ms; the time is from the first
// until the page has handled the last.
void BurstOfUpdates(benchmark::State& bench) {
    constexpr int kUpdates = 200;
    constexpr auto kInterval = 5ms;
    const SessionState state =
        large_session(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)),
                      static_cast<int>(bench.range(2)));
    const std::string payload = state_update(state);
    PageUnderTest under_test(state);
    PageHarness& page = *under_test.page;
    const shell::AppHandle app = page.shell().app().handle();
    page.js("__bench.burst = true; return true;");
    double busy = 0;
    double longest = 0;
    double lag = 0;
    for (auto _ : bench) {
        page.js("__bench.updates = []; return true;");
        const auto start = Clock::now();
        for (int i = 0; i < kUpdates; ++i) {
            app.emit("state-update", payload);
            const auto next = start + (i + 1) * kInterval;
            while (Clock::now() < next) {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                g_usleep(200);
            }
        }
        const auto sent = Clock::now();
        page.wait_for("__bench.updates.length >= " + std::to_string(kUpdates), 120s);
        lag += elapsed_ms(sent);
        bench.SetIterationTime(elapsed_ms(start) / 1000.0);
        const auto totals =
            json::parse(page.js("return { busy: __bench.updates.reduce((a, b) => a + b, 0),"
                                " longest: Math.max(...__bench.updates) };"));
        if (!totals) {
            bench.SkipWithError("the page did not report its work");
            return;
        }
        busy += number_in(*totals, "busy");
        longest = std::max(longest, number_in(*totals, "longest"));
    }
    bench.counters["page_script_ms_per_burst"] =
        benchmark::Counter(busy, benchmark::Counter::kAvgIterations);
    bench.counters["page_script_ms_per_update"] =
        benchmark::Counter(busy / kUpdates, benchmark::Counter::kAvgIterations);
    bench.counters["longest_update_ms"] = longest;
    bench.counters["caught_up_after_last_ms"] =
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

BENCHMARK_MAIN();
