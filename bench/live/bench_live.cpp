// The live road under a trading load, end to end: the real event pump applying a scripted broker
// stream to a busy session (1,000 orders, 200 positions, 5 symbols quoted every 50 ms, the
// account's metrics twice a second, the order list once a second), the real shell handing each
// state to the real page in the real web view, and typing in the page while it runs. Run under
// an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/live/bench_live
//
// It prints, for the minute the stream runs: how much the whole process tree (this process and
// WebKit's) grew after the first 10 s, the time from a quote's push until a frame shows it
// (every pushed quote counts, also those a newer state overtook), the time from a key press
// until the page's key handler runs, and the CPU of this process and its web processes.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "busy_session.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "session/event_pump.hpp"
#include "session/payloads.hpp"
#include "support/fake_broker.hpp"
#include "support/page_harness.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kStreamFor = 60s;
constexpr auto kWarmUp = 10s;
constexpr auto kTick = 50ms;
constexpr int kTickingSymbols = 5;
constexpr int kOrders = 1000;
constexpr int kPositions = 200;
constexpr auto kKeyEvery = 200ms;

// Milliseconds on the wall clock, which this process and the web process share.
double wall_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// --- The process tree: this process and every process below it (WebKit's) ---------------------

struct ProcessFigures {
    double rss_mb = 0;
    double cpu_s = 0;
};

std::vector<int> descendants_of(int root) {
    std::map<int, std::vector<int>> children;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) {
                continue;
            }
            std::ifstream stat(fmt::format("/proc/{}/stat", pid));
            std::string line;
            std::getline(stat, line);
            // The parent's id is the second field after the parenthesised command name.
            const auto close = line.rfind(')');
            if (close == std::string::npos) {
                continue;
            }
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            int parent = 0;
            rest >> state >> parent;
            children[parent].push_back(pid);
        }
        closedir(proc);
    }
    std::vector<int> tree;
    std::vector<int> open = children[root];
    while (!open.empty()) {
        const int pid = open.back();
        open.pop_back();
        tree.push_back(pid);
        const auto& below = children[pid];
        open.insert(open.end(), below.begin(), below.end());
    }
    return tree;
}

ProcessFigures figures_of(int pid) {
    ProcessFigures figures;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            figures.rss_mb = std::stod(line.substr(6)) / 1024.0;
        }
    }
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields;
        for (std::string field; rest >> field;) {
            fields.push_back(field);
        }
        // utime and stime are the 14th and 15th fields of the line, the 12th and 13th here.
        if (fields.size() > 12) {
            figures.cpu_s = (std::stod(fields[11]) + std::stod(fields[12])) /
                            static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return figures;
}

struct TreeFigures {
    double rss_mb = 0;
    double app_rss_mb = 0;
    double app_cpu_s = 0;
    double web_cpu_s = 0;
};

TreeFigures tree_figures() {
    TreeFigures tree;
    const ProcessFigures self = figures_of(getpid());
    tree.rss_mb = self.rss_mb;
    tree.app_rss_mb = self.rss_mb;
    tree.app_cpu_s = self.cpu_s;
    for (const int pid : descendants_of(getpid())) {
        const ProcessFigures child = figures_of(pid);
        tree.rss_mb += child.rss_mb;
        tree.web_cpu_s += child.cpu_s;
    }
    return tree;
}

// --- The scripted broker stream -----------------------------------------------------------------

// Every tick quotes the five symbols; each quote carries the tick's number in its volume, so the
// page's probe can tell which tick a state it shows is from.
class ScriptedStream {
  public:
    explicit ScriptedStream(std::shared_ptr<test::StreamProbe> probe) : probe_(std::move(probe)) {}

    void run(const std::stop_token& stop) {
        const auto start = SteadyClock::now();
        std::vector<Order> orders = bench::busy_session<AppState>(kOrders, kPositions, 0).orders;
        for (std::int64_t tick = 1; !stop.stop_requested(); ++tick) {
            std::this_thread::sleep_until(start + tick * kTick);
            {
                const std::lock_guard lock(mutex_);
                pushed_at_.push_back(wall_ms());
            }
            for (int s = 0; s < kTickingSymbols; ++s) {
                PriceQuote quote = bench::quote_of(s);
                quote.bid = *quote.bid + static_cast<double>(tick % 100) / 100.0;
                quote.volume = tick;
                (void)probe_->send(broker_event::PriceUpdate{std::move(quote)});
            }
            if (tick % 10 == 0) {
                (void)probe_->send(broker_event::AccountMetrics{
                    "A1", AccountMetrics{.open_pl = static_cast<double>(tick % 500),
                                         .equity = 250000.0 + static_cast<double>(tick)}});
            }
            if (tick % 20 == 0) {
                // A working order fills: the list arrives whole, as brokers send it.
                Order& changed = orders[static_cast<std::size_t>(tick / 20 * 5 % kOrders)];
                changed.status = changed.status == "FILLED" ? "WORKING" : "FILLED";
                (void)probe_->send(broker_event::Orders{"A1", orders});
            }
        }
    }

    // When each tick was pushed, by tick number - 1.
    std::vector<double> pushed_at() const {
        const std::lock_guard lock(mutex_);
        return pushed_at_;
    }

  private:
    std::shared_ptr<test::StreamProbe> probe_;
    mutable std::mutex mutex_;
    std::vector<double> pushed_at_;
};

// Listeners after the page's own: the frame in which each state is shown, and each key press as
// the page's key handler gets it.
constexpr std::string_view kLiveProbe = R"js(
    window.__live = { shown: [], keys: [] };
    velmora.listen("state-update", (event) => {
      let tick = 0;
      for (const quote of Object.values(event.payload.state.prices)) {
        tick = Math.max(tick, quote.volume || 0);
      }
      requestAnimationFrame(() => __live.shown.push([tick, performance.timeOrigin + performance.now()]));
    });
    window.addEventListener("keydown",
                            () => __live.keys.push(performance.timeOrigin + performance.now()),
                            true);
    document.getElementById("ob-symbol").focus();
    return true;)js";

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

std::vector<std::vector<double>> rows_of(const std::string& json_text) {
    std::vector<std::vector<double>> rows;
    auto parsed = json::parse(json_text);
    const json::Array* items = parsed ? parsed->as_array() : nullptr;
    for (const json::Value& item : items != nullptr ? *items : json::Array{}) {
        std::vector<double> row;
        if (const json::Array* cells = item.as_array()) {
            for (const json::Value& cell : *cells) {
                row.push_back(cell.number_as_double().value_or(0));
            }
        } else {
            row.push_back(item.number_as_double().value_or(0));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// From each pushed tick to the first shown state of that tick or a later one.
std::vector<double> push_to_shown_ms(const std::vector<double>& pushed_at,
                                     const std::vector<std::vector<double>>& shown) {
    std::vector<double> latencies;
    std::size_t next = 0;
    for (std::size_t tick = 1; tick <= pushed_at.size(); ++tick) {
        while (next < shown.size() && shown[next][0] < static_cast<double>(tick)) {
            ++next;
        }
        if (next == shown.size()) {
            break;  // pushed as the stream ended; never shown
        }
        latencies.push_back(shown[next][1] - pushed_at[tick - 1]);
    }
    return latencies;
}

// Runs the main loop, as the application's would, until `end`; a quiet loop still wakes every
// 10 ms to look at the time.
void run_main_loop_until(SteadyClock::time_point end) {
    const guint ticker = g_timeout_add(
        10, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
    while (SteadyClock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(ticker);
}

void LiveSession(benchmark::State& bench) {
    AppState initial = bench::busy_session<AppState>(kOrders, kPositions, kTickingSymbols);
    initial.connected = true;
    initial.status = "Connected";
    const std::string get_state =
        json::to_json_text(session::StatePayload{true, initial.current_account_id(), initial});

    ScriptedNative native;
    native.answer("get_state", get_state);
    PageHarness page(native);
    if (!page.wait_for("__testView.sessionShown()", 60s)) {
        bench.SkipWithError("the page did not start connected");
        return;
    }
    page.advance(5s);  // the hotkey splash closes, so keys reach the page's handler
    page.js(kLiveProbe);

    auto gui = std::make_shared<GuiState>(std::nullopt);
    test::install_session(*gui, std::make_shared<test::FakeBroker>(), std::move(initial));
    test::FakeStream stream = test::FakeStream::make();
    ScriptedStream script(stream.probe);
    std::stop_source stop;
    const shell::AppHandle app = page.shell().app().handle();

    for (auto _ : bench) {
        std::thread pump([&, streamer = std::move(stream.streamer)]() mutable {
            session::broker_event_pump(app, std::move(streamer), gui, stop.get_token());
        });
        std::jthread feed([&](std::stop_token feed_stop) { script.run(feed_stop); });

        const auto start = SteadyClock::now();
        std::vector<double> keys_sent;
        int key_count = 0;
        auto next_key = start + kKeyEvery;
        TreeFigures after_warm_up;
        bool warmed_up = false;
        double peak_rss = 0;
        while (SteadyClock::now() < start + kStreamFor) {
            run_main_loop_until(std::min(next_key, start + kStreamFor));
            if (!warmed_up && SteadyClock::now() >= start + kWarmUp) {
                after_warm_up = tree_figures();
                warmed_up = true;
            }
            if (SteadyClock::now() >= next_key) {
                if (warmed_up && key_count % 5 == 0) {  // once a second
                    peak_rss = std::max(peak_rss, tree_figures().rss_mb);
                }
                keys_sent.push_back(wall_ms());
                // Typing a symbol and taking it back, so the field stays short.
                page.send_key(key_count++ % 2 == 0 ? GDK_KEY_a : GDK_KEY_BackSpace);
                next_key += kKeyEvery;
            }
        }
        const TreeFigures at_end = tree_figures();
        const double measured_s =
            std::chrono::duration<double>(SteadyClock::now() - start - kWarmUp).count();
        feed.request_stop();
        feed.join();
        const std::vector<double> pushed_at = script.pushed_at();
        // The last tick's state reaches the page: then everything pushed has been shown.
        page.wait_for("__live.shown.length > 0 && __live.shown[__live.shown.length - 1][0] >= " +
                          std::to_string(pushed_at.size()),
                      30s);
        page.wait_for("__live.keys.length >= " + std::to_string(keys_sent.size()), 30s);
        stop.request_stop();
        stream.probe->close();
        pump.join();

        const auto shown = rows_of(page.js("return __live.shown;", 30s));
        const auto keys_seen = rows_of(page.js("return __live.keys;", 30s));
        const std::vector<double> latencies = push_to_shown_ms(pushed_at, shown);
        std::vector<double> key_latencies;
        for (std::size_t i = 0; i < std::min(keys_sent.size(), keys_seen.size()); ++i) {
            key_latencies.push_back(keys_seen[i][0] - keys_sent[i]);
        }
        bench.SetIterationTime(std::chrono::duration<double>(kStreamFor).count());
        bench.counters["ticks_pushed"] = static_cast<double>(pushed_at.size());
        bench.counters["states_shown"] = static_cast<double>(shown.size());
        bench.counters["push_to_shown_p50_ms"] = percentile(latencies, 0.50);
        bench.counters["push_to_shown_p99_ms"] = percentile(latencies, 0.99);
        bench.counters["push_to_shown_max_ms"] = percentile(latencies, 1.0);
        bench.counters["key_to_handler_p50_ms"] = percentile(key_latencies, 0.50);
        bench.counters["key_to_handler_p99_ms"] = percentile(key_latencies, 0.99);
        bench.counters["keys_sent"] = static_cast<double>(keys_sent.size());
        bench.counters["tree_rss_at_10s_MB"] = after_warm_up.rss_mb;
        bench.counters["tree_rss_growth_MB"] = at_end.rss_mb - after_warm_up.rss_mb;
        bench.counters["tree_rss_peak_growth_MB"] = peak_rss - after_warm_up.rss_mb;
        bench.counters["app_rss_growth_MB"] = at_end.app_rss_mb - after_warm_up.app_rss_mb;
        bench.counters["app_cpu_cores"] = (at_end.app_cpu_s - after_warm_up.app_cpu_s) / measured_s;
        bench.counters["web_cpu_cores"] = (at_end.web_cpu_s - after_warm_up.web_cpu_s) / measured_s;
        bench.counters["tree_cpu_cores"] = (at_end.app_cpu_s + at_end.web_cpu_s -
                                            after_warm_up.app_cpu_s - after_warm_up.web_cpu_s) /
                                           measured_s;
        std::printf(
            "push->shown p99 %.1f ms (target <= 50), key->handler p99 %.1f ms (target <= 50), "
            "tree memory growth after 10 s %.1f MB (target <= 50), app + web CPU %.2f cores "
            "(target <= 1)\n",
            percentile(latencies, 0.99), percentile(key_latencies, 0.99),
            at_end.rss_mb - after_warm_up.rss_mb,
            (at_end.app_cpu_s + at_end.web_cpu_s - after_warm_up.app_cpu_s -
             after_warm_up.web_cpu_s) /
                measured_s);
    }
}

BENCHMARK(LiveSession)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace velmora::gui::testing

BENCHMARK_MAIN();
