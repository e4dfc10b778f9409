// The live road under a trading load, end to end: the real event pump applying a scripted broker
// stream to a busy session, the real shell handing each state to the real page in the real web
// view, and typing in the page while it runs. Two sessions: LiveSession (1,000 orders, 200
// positions, 5 symbols quoted every 50 ms) and LiveSessionLarge (20,000 orders, 500 positions,
// 50 symbols quoted in turn, one every 10 ms); both make 100 quote messages a second, with the
// account's metrics twice a second and the order list once a second. Run under an X server:
// xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/live/bench_live [--benchmark_filter=...]
//
// It prints, for the minute the stream runs (or as long as VELMORA_LIVE_SECONDS says, for the long
// run a trading day needs): the memory of this process (the application's native side: its RSS
// and anonymous PSS, what its own heaps hold), of WebKit's web process, of the whole process tree
// (this process and WebKit's) and of this process's heap at each sample (every 10 s, or
// VELMORA_LIVE_SAMPLE_SECONDS; at each sample the page hands over what the bench's probe noted
// and the test doubles let go of the calls they recorded, so what grows is the application's,
// but for the bench's own latency records, some 16 bytes a state shown), how
// much the tree grew after the first 10 s, how much both grew from minute 1 to the end and their
// slope over the last five minutes, and, after the first 10 s (the page's first drawing of a
// large account), the time from a quote's push until a frame shows it (every pushed quote
// counts, also those a newer state overtook), the time from a key press until the page's key
// handler runs and until the broker receives the order call the hotkey makes (through the real
// place_order command), the CPU of this process and its web processes, and their CPU over the
// 10 s after the broker stopped sending.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "allocator.hpp"
#include "busy_session.hpp"
#include "commands/dispatcher.hpp"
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

constexpr auto kDefaultStreamFor = 60s;
constexpr auto kDefaultSampleEvery = 10s;
constexpr auto kWarmUp = 10s;
constexpr auto kKeyEvery = 200ms;

// The session the stream runs on and what it sends: every tick quotes `quotes_per_tick` of the
// `symbols` in turn; the metrics come twice a second and the order list once a second.
struct LiveLoad {
    int orders = 0;
    int positions = 0;
    int symbols = 0;
    std::chrono::milliseconds tick{};
    int quotes_per_tick = 0;

    std::int64_t ticks_per_second() const { return 1000 / tick.count(); }
};

constexpr LiveLoad kBusySession{
    .orders = 1000, .positions = 200, .symbols = 5, .tick = 50ms, .quotes_per_tick = 5};
constexpr LiveLoad kLargeAccount{
    .orders = 20000, .positions = 500, .symbols = 50, .tick = 10ms, .quotes_per_tick = 1};

// Whole seconds from the environment variable `name`, or `otherwise`.
std::chrono::seconds seconds_from_env(const char* name, std::chrono::seconds otherwise) {
    const char* text = std::getenv(name);
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? std::chrono::seconds(value) : otherwise;
}

// Milliseconds on the wall clock, which this process and the web process share.
double wall_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// --- The process tree: this process and every process below it (WebKit's) ---------------------

struct ProcessFigures {
    double rss_mb = 0;
    double anon_pss_mb = 0;  // what the process alone keeps: its heaps, not shared libraries
    double cpu_s = 0;
    bool web_process = false;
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
    std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss_Anon:")) {
            figures.anon_pss_mb = std::stod(line.substr(9)) / 1024.0;
        }
    }
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    std::getline(stat, line);
    figures.web_process = line.find("(WebKitWebProces") != std::string::npos;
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
    double web_rss_mb = 0;
    double web_anon_pss_mb = 0;
    double app_rss_mb = 0;
    double app_anon_pss_mb = 0;  // this process's own heaps: the application's native side
    double app_cpu_s = 0;
    double web_cpu_s = 0;
};

TreeFigures tree_figures() {
    TreeFigures tree;
    const ProcessFigures self = figures_of(getpid());
    tree.rss_mb = self.rss_mb;
    tree.app_rss_mb = self.rss_mb;
    tree.app_anon_pss_mb = self.anon_pss_mb;
    tree.app_cpu_s = self.cpu_s;
    for (const int pid : descendants_of(getpid())) {
        const ProcessFigures child = figures_of(pid);
        tree.rss_mb += child.rss_mb;
        tree.web_cpu_s += child.cpu_s;
        if (child.web_process) {
            tree.web_rss_mb += child.rss_mb;
            tree.web_anon_pss_mb += child.anon_pss_mb;
        }
    }
    return tree;
}

// The highest tree RSS seen since it was made, read once a second on a thread of its own: reading
// the web process's memory map takes tens of milliseconds at a large account, which on the main
// loop would hold back the very states the bench times.
class PeakTreeRss {
  public:
    PeakTreeRss() : thread_([this](const std::stop_token& stop) { run(stop); }) {}

    double peak_mb() const { return peak_mb_.load(); }

  private:
    void run(const std::stop_token& stop) {
        std::mutex mutex;
        std::condition_variable_any never_notified;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            peak_mb_.store(std::max(peak_mb_.load(), tree_figures().rss_mb));
            never_notified.wait_for(lock, stop, 1s, [] { return false; });
        }
    }

    std::atomic<double> peak_mb_{0};
    std::jthread thread_;  // the last member: it stops before the others go
};

// --- The scripted broker stream -----------------------------------------------------------------

// Each quote carries the tick's number in its volume, so the page's probe can tell which tick a
// state it shows is from.
class ScriptedStream {
  public:
    ScriptedStream(std::shared_ptr<test::StreamProbe> probe, LiveLoad load)
        : probe_(std::move(probe)), load_(load) {}

    void run(const std::stop_token& stop) {
        const auto start = SteadyClock::now();
        const std::int64_t per_second = load_.ticks_per_second();
        for (std::int64_t tick = 1; !stop.stop_requested(); ++tick) {
            std::this_thread::sleep_until(start + tick * load_.tick);
            {
                const std::lock_guard lock(mutex_);
                pushed_at_.push_back(wall_ms());
            }
            for (int q = 0; q < load_.quotes_per_tick; ++q) {
                const auto symbol = (tick * load_.quotes_per_tick + q) % load_.symbols;
                PriceQuote quote = bench::quote_of(static_cast<int>(symbol));
                quote.bid = *quote.bid + static_cast<double>(tick % 100) / 100.0;
                quote.volume = tick;
                (void)probe_->send(broker_event::PriceUpdate{std::move(quote)});
            }
            if (tick % (per_second / 2) == 0) {
                (void)probe_->send(broker_event::AccountMetrics{
                    "A1", AccountMetrics{.open_pl = static_cast<double>(tick % 500),
                                         .equity = 250000.0 + static_cast<double>(tick)}});
            }
            if (tick % per_second == 0) {
                // A working order fills: the list arrives whole, as brokers send it.
                const auto changed = static_cast<int>(tick / per_second * 5 % load_.orders);
                status_changed_[changed] =
                    order_at(changed).status == "FILLED" ? "WORKING" : "FILLED";
                (void)probe_->send(broker_event::Orders{"A1", current_orders()});
            }
        }
    }

    // When each tick was pushed, by tick number - 1.
    std::vector<double> pushed_at() const {
        const std::lock_guard lock(mutex_);
        return pushed_at_;
    }

  private:
    Order order_at(int index) const {
        Order order = bench::order_number(index, std::max(load_.positions, 1));
        if (const auto changed = status_changed_.find(index); changed != status_changed_.end()) {
            order.status = changed->second;
        }
        return order;
    }

    // The broker's list as it stands, made afresh for each push as a broker's stream decodes each
    // list it receives: the bench keeps only the statuses it changed, so that the memory measured
    // is the application's and not a broker's copy of the account.
    std::vector<Order> current_orders() const {
        std::vector<Order> orders;
        orders.reserve(static_cast<std::size_t>(load_.orders));
        for (int i = 0; i < load_.orders; ++i) {
            orders.push_back(order_at(i));
        }
        return orders;
    }

    std::shared_ptr<test::StreamProbe> probe_;
    LiveLoad load_;
    std::map<int, std::string> status_changed_;  // by order index
    mutable std::mutex mutex_;
    std::vector<double> pushed_at_;
};

// Listeners after the page's own: the frame in which each state is shown, and each key press as
// the page's key handler gets it. The order bar holds a quoted symbol, so the hotkey sends.
// The bench takes what they noted at every sample, so the page holds no more of it than a
// sample's worth; the last tick shown and the number of keys seen stay for the end of the run.
constexpr std::string_view kLiveProbe = R"js(
    window.__live = { shown: [], keys: [], lastTickShown: 0, keysSeen: 0 };
    velmora.listen("state-update", (event) => {
      let tick = 0;
      for (const quote of Object.values(event.payload.state.prices)) {
        tick = Math.max(tick, quote.volume || 0);
      }
      requestAnimationFrame(() => {
        __live.shown.push([tick, performance.timeOrigin + performance.now()]);
        __live.lastTickShown = Math.max(__live.lastTickShown, tick);
      });
    });
    window.addEventListener("keydown", () => {
      __live.keys.push(performance.timeOrigin + performance.now());
      __live.keysSeen += 1;
    }, true);
    document.getElementById("ob-symbol").value = "S000";
    document.activeElement.blur();
    return true;)js";

// The hotkey pressed: a market buy of one share of the order bar's symbol.
constexpr guint kHotkey = GDK_KEY_F2;
constexpr std::string_view kHotkeys =
    R"([{"key":"F2","action":"market_buy","quantity":1,"price_offset":null}])";

// When the broker received each order call, on the wall clock; from the command's thread.
class OrderClock {
  public:
    void stamp() {
        {
            const std::lock_guard lock(mutex_);
            received_.push_back(wall_ms());
        }
        stamped_.notify_all();
    }
    std::vector<double> received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits until `count` calls have been stamped; false when `deadline` passes first.
    bool wait_for(std::size_t count, std::chrono::milliseconds deadline) const {
        std::unique_lock lock(mutex_);
        return stamped_.wait_for(lock, deadline, [&] { return received_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable stamped_;
    std::vector<double> received_;
};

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

// A state the page's probe saw shown: its tick, and when. Kept compact: a long run notes a few
// hundred thousand of them.
struct ShownState {
    double tick = 0;
    double at_ms = 0;
};

// What the page's probe noted, taken from the page at each sample.
struct ProbeRecords {
    std::vector<ShownState> shown;
    std::vector<double> keys_seen;  // when the page's key handler ran

    void take_from(PageHarness& page) {
        for (const auto& row : rows_of(page.js("return __live.shown.splice(0);", 30s))) {
            shown.push_back(row.size() == 2 ? ShownState{row[0], row[1]} : ShownState{});
        }
        for (const auto& row : rows_of(page.js("return __live.keys.splice(0);", 30s))) {
            keys_seen.push_back(row.empty() ? 0 : row[0]);
        }
    }
};

// From each tick pushed from `from_ms` on to the first shown state of that tick or a later one.
std::vector<double> push_to_shown_ms(const std::vector<double>& pushed_at,
                                     const std::vector<ShownState>& shown, double from_ms,
                                     double until_ms = std::numeric_limits<double>::infinity()) {
    std::vector<double> latencies;
    std::size_t next = 0;
    for (std::size_t tick = 1; tick <= pushed_at.size(); ++tick) {
        while (next < shown.size() && shown[next].tick < static_cast<double>(tick)) {
            ++next;
        }
        if (next == shown.size()) {
            break;  // pushed as the stream ended; never shown
        }
        if (pushed_at[tick - 1] >= from_ms && pushed_at[tick - 1] < until_ms) {
            latencies.push_back(shown[next].at_ms - pushed_at[tick - 1]);
        }
    }
    return latencies;
}

// The push -> shown p99 of each minute's pushes from `from_ms` on: a tail that grows over a long
// run shows here, where the run's one p99 mixes it with the first minutes.
void print_push_to_shown_p99_by_minute(const std::vector<double>& pushed_at,
                                       const std::vector<ShownState>& shown, double from_ms) {
    constexpr double kMinuteMs = 60'000;
    std::printf("push->shown p99 by minute (ms):");
    for (double start = from_ms; !pushed_at.empty() && start < pushed_at.back();
         start += kMinuteMs) {
        std::printf(" %.1f",
                    percentile(push_to_shown_ms(pushed_at, shown, start, start + kMinuteMs), 0.99));
    }
    std::printf("\n");
}

// From each key sent from `from_ms` on to what it brought about, matched in order.
std::vector<double> key_latencies_ms(const std::vector<double>& sent,
                                     const std::vector<double>& arrived, double from_ms) {
    std::vector<double> latencies;
    for (std::size_t i = 0; i < std::min(sent.size(), arrived.size()); ++i) {
        if (sent[i] >= from_ms) {
            latencies.push_back(arrived[i] - sent[i]);
        }
    }
    return latencies;
}

// One look at the memory while the stream runs.
struct MemorySample {
    double at_s = 0;
    TreeFigures figures;
    double app_heap_in_use_mb = 0;  // what this process's allocator has handed out and not had back
    double page_timers = 0;         // timers the test clock holds for the page
    double page_console_lines = 0;  // console lines the test probe kept
};

MemorySample sample_memory(double at_s, PageHarness& page) {
    const struct mallinfo2 heap = mallinfo2();
    const auto kept = rows_of(page.js("return [__testClock.pending(), __testConsole.length];"));
    const bool read = kept.size() == 2;
    return MemorySample{at_s, tree_figures(),
                        static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0),
                        read ? kept[0][0] : -1, read ? kept[1][0] : -1};
}

void print_sample(const MemorySample& sample) {
    std::printf(
        "memory at %4.0f s: app process RSS %.1f MB (anonymous PSS %.1f MB), web process RSS "
        "%.1f MB (anonymous PSS %.1f MB), tree RSS %.1f MB, app heap in use %.1f MB; the page's "
        "test clock holds %.0f timers, its console %.0f lines\n",
        sample.at_s, sample.figures.app_rss_mb, sample.figures.app_anon_pss_mb,
        sample.figures.web_rss_mb, sample.figures.web_anon_pss_mb, sample.figures.rss_mb,
        sample.app_heap_in_use_mb, sample.page_timers, sample.page_console_lines);
    std::fflush(stdout);
}

// The least-squares slope of `value` over the samples taken from `from_s` on, in MB/s.
template <class Value>
double slope_mb_per_s(const std::vector<MemorySample>& samples, double from_s, Value value) {
    double n = 0, sum_t = 0, sum_v = 0, sum_tt = 0, sum_tv = 0;
    for (const MemorySample& sample : samples) {
        if (sample.at_s + 1e-9 < from_s) {
            continue;
        }
        const double v = value(sample.figures);
        n += 1;
        sum_t += sample.at_s;
        sum_v += v;
        sum_tt += sample.at_s * sample.at_s;
        sum_tv += sample.at_s * v;
    }
    const double spread = n * sum_tt - sum_t * sum_t;
    return n < 2 || spread == 0 ? 0 : (n * sum_tv - sum_t * sum_v) / spread;
}

// Growth from minute 1 to the last sample, and the slope over the last five minutes (over the
// second half of a run shorter than ten minutes).
void print_memory_trend(const std::vector<MemorySample>& samples) {
    if (samples.size() < 2) {
        return;
    }
    const auto first_after_minute = std::find_if(
        samples.begin(), samples.end(), [](const MemorySample& s) { return s.at_s >= 60 - 1e-9; });
    const MemorySample& last = samples.back();
    const MemorySample& from =
        first_after_minute != samples.end() ? *first_after_minute : samples.front();
    const double window_from = last.at_s >= 600 ? last.at_s - 300 : last.at_s / 2;
    std::printf(
        "memory growth from %.0f s to %.0f s: web process RSS %+.1f MB, anonymous PSS %+.1f MB, "
        "tree RSS %+.1f MB (target <= 50)\n"
        "memory slope from %.0f s on: web process RSS %+.4f MB/s, anonymous PSS %+.4f MB/s, "
        "tree RSS %+.4f MB/s (target <= 0.05)\n",
        from.at_s, last.at_s, last.figures.web_rss_mb - from.figures.web_rss_mb,
        last.figures.web_anon_pss_mb - from.figures.web_anon_pss_mb,
        last.figures.rss_mb - from.figures.rss_mb, window_from,
        slope_mb_per_s(samples, window_from, [](const TreeFigures& f) { return f.web_rss_mb; }),
        slope_mb_per_s(samples, window_from,
                       [](const TreeFigures& f) { return f.web_anon_pss_mb; }),
        slope_mb_per_s(samples, window_from, [](const TreeFigures& f) { return f.rss_mb; }));
    double app_lowest = from.figures.app_anon_pss_mb;
    double app_highest = from.figures.app_anon_pss_mb;
    for (const MemorySample& sample : samples) {
        if (sample.at_s + 1e-9 >= from.at_s) {
            app_lowest = std::min(app_lowest, sample.figures.app_anon_pss_mb);
            app_highest = std::max(app_highest, sample.figures.app_anon_pss_mb);
        }
    }
    std::printf(
        "app process anonymous PSS at %.0f s %.1f MB (target <= 150), from then to the end "
        "%+.1f to %+.1f MB of it (target within 20), slope %+.4f MB/s; RSS %+.1f MB\n",
        from.at_s, from.figures.app_anon_pss_mb, app_lowest - from.figures.app_anon_pss_mb,
        app_highest - from.figures.app_anon_pss_mb,
        slope_mb_per_s(samples, window_from,
                       [](const TreeFigures& f) { return f.app_anon_pss_mb; }),
        last.figures.app_rss_mb - from.figures.app_rss_mb);
}

// Each figure's series over the samples, in MB, for the run's record.
void print_memory_series(const std::vector<MemorySample>& samples) {
    const auto series = [&](const char* what, double TreeFigures::*figure) {
        std::string line = fmt::format("series, {} (MB, a sample each):", what);
        for (const MemorySample& sample : samples) {
            line += fmt::format(" {:.0f}", sample.figures.*figure);
        }
        std::printf("%s\n", line.c_str());
    };
    series("app process anonymous PSS", &TreeFigures::app_anon_pss_mb);
    series("app process RSS", &TreeFigures::app_rss_mb);
    series("web process anonymous PSS", &TreeFigures::web_anon_pss_mb);
    series("web process RSS", &TreeFigures::web_rss_mb);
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

// Runs the main loop for `duration` with nothing of its own to do, as the application's does.
void run_quiet_main_loop_for(std::chrono::milliseconds duration) {
    bool done = false;
    g_timeout_add(
        static_cast<guint>(duration.count()),
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return gboolean{G_SOURCE_REMOVE};
        },
        &done);
    while (!done) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

// The CPU of this process and of its web processes once the broker stopped sending (the stream
// stays open), in cores: over the first 2 s and over the 8 s after them.
struct QuietFigures {
    double app_first_2s = 0, web_first_2s = 0, app_next_8s = 0, web_next_8s = 0;
};

QuietFigures quiet_after_the_stream() {
    const TreeFigures start = tree_figures();
    run_quiet_main_loop_for(2s);
    const TreeFigures at_2s = tree_figures();
    run_quiet_main_loop_for(8s);
    const TreeFigures at_10s = tree_figures();
    return QuietFigures{
        (at_2s.app_cpu_s - start.app_cpu_s) / 2, (at_2s.web_cpu_s - start.web_cpu_s) / 2,
        (at_10s.app_cpu_s - at_2s.app_cpu_s) / 8, (at_10s.web_cpu_s - at_2s.web_cpu_s) / 8};
}

void run_live_session(benchmark::State& bench, const LiveLoad& load) {
    AppState initial = bench::busy_session<AppState>(load.orders, load.positions, load.symbols);
    initial.connected = true;
    initial.status = "Connected";

    // The real place_order command with the real dispatcher, its broker a fake that notes when
    // each order call arrives.
    auto gui = std::make_shared<GuiState>(std::nullopt);
    auto broker = std::make_shared<test::FakeBroker>();
    OrderClock order_clock;
    broker->on_place_order = [&order_clock](const OrderRequest&) -> Result<std::string> {
        order_clock.stamp();
        return std::string("placed");
    };
    const commands::Dispatcher dispatcher(gui);
    // The session is there before the page, whose get_state the real command answers from it, as
    // in the application: no copy of its text stays behind.
    test::install_session(*gui, broker, std::move(initial));
    ScriptedNative native;
    native.on("get_state", [&dispatcher](shell::Invocation& call) { dispatcher.dispatch(call); });
    native.answer("get_hotkeys", std::string(kHotkeys));
    OrderClock command_clock;  // when the shell handed each place_order call to the dispatcher
    native.on("place_order", [&dispatcher, &command_clock](shell::Invocation& call) {
        command_clock.stamp();
        dispatcher.dispatch(call);
    });
    PageHarness page(native);
    if (!page.wait_for("__testView.sessionShown()", 60s)) {
        bench.SkipWithError("the page did not start connected");
        return;
    }
    page.advance(5s);  // the hotkey splash closes, so keys reach the page's handler
    page.js(kLiveProbe);

    test::FakeStream stream = test::FakeStream::make();
    ScriptedStream script(stream.probe, load);
    std::stop_source stop;
    const shell::AppHandle app = page.shell().app().handle();

    for (auto _ : bench) {
        std::thread pump([&, streamer = std::move(stream.streamer)]() mutable {
            session::broker_event_pump(app, std::move(streamer), gui, stop.get_token());
        });
        std::jthread feed([&](std::stop_token feed_stop) { script.run(feed_stop); });

        const auto stream_for = seconds_from_env("VELMORA_LIVE_SECONDS", kDefaultStreamFor);
        const auto sample_every =
            seconds_from_env("VELMORA_LIVE_SAMPLE_SECONDS", kDefaultSampleEvery);
        const auto start = SteadyClock::now();
        std::vector<MemorySample> samples;
        ProbeRecords probe;
        auto next_sample = start + sample_every;
        std::vector<double> keys_sent;
        int key_count = 0;
        auto next_key = start + kKeyEvery;
        TreeFigures after_warm_up;
        double measured_from_ms = 0;  // latencies count from the end of the warm-up on
        bool warmed_up = false;
        std::optional<PeakTreeRss> peak_rss;
        while (SteadyClock::now() < start + stream_for) {
            run_main_loop_until(std::min({next_key, next_sample, start + stream_for}));
            if (SteadyClock::now() >= next_sample) {
                // What the page's probe and the test doubles noted is the bench's, not the
                // application's: take it out of the page and let go of it, so the memory
                // measured is the application's.
                probe.take_from(page);
                broker->forget_calls();
                native.forget_calls();
                samples.push_back(sample_memory(
                    std::chrono::duration<double>(SteadyClock::now() - start).count(), page));
                print_sample(samples.back());
                next_sample += sample_every;
            }
            if (!warmed_up && SteadyClock::now() >= start + kWarmUp) {
                after_warm_up = tree_figures();
                measured_from_ms = wall_ms();
                warmed_up = true;
                peak_rss.emplace();
            }
            if (SteadyClock::now() >= next_key) {
                keys_sent.push_back(wall_ms());
                page.send_key(kHotkey);
                ++key_count;
                next_key += kKeyEvery;
            }
        }
        const TreeFigures at_end = tree_figures();
        const double measured_s =
            std::chrono::duration<double>(SteadyClock::now() - start - kWarmUp).count();
        feed.request_stop();
        feed.join();
        // The sampler stops with the stream: the quiet figures below are the application's.
        const double peak_rss_mb = peak_rss ? peak_rss->peak_mb() : 0;
        peak_rss.reset();
        const std::vector<double> pushed_at = script.pushed_at();
        // The last tick's state reaches the page: then everything pushed has been shown.
        page.wait_for("__live.lastTickShown >= " + std::to_string(pushed_at.size()), 30s);
        page.wait_for("__live.keysSeen >= " + std::to_string(keys_sent.size()), 30s);
        (void)order_clock.wait_for(keys_sent.size(), 30s);
        const QuietFigures quiet = quiet_after_the_stream();
        stop.request_stop();
        stream.probe->close();
        pump.join();

        probe.take_from(page);
        const auto& shown = probe.shown;
        const auto& keys_seen = probe.keys_seen;
        const std::vector<double> latencies = push_to_shown_ms(pushed_at, shown, measured_from_ms);
        const std::vector<double> key_latencies =
            key_latencies_ms(keys_sent, keys_seen, measured_from_ms);
        const std::vector<double> orders_received = order_clock.received();
        const std::vector<double> order_latencies =
            key_latencies_ms(keys_sent, orders_received, measured_from_ms);
        bench.SetIterationTime(std::chrono::duration<double>(stream_for).count());
        bench.counters["ticks_pushed"] = static_cast<double>(pushed_at.size());
        bench.counters["states_shown"] = static_cast<double>(shown.size());
        bench.counters["states_shown_per_s"] =
            static_cast<double>(shown.size()) / std::chrono::duration<double>(stream_for).count();
        bench.counters["push_to_shown_p50_ms"] = percentile(latencies, 0.50);
        bench.counters["push_to_shown_p99_ms"] = percentile(latencies, 0.99);
        bench.counters["push_to_shown_max_ms"] = percentile(latencies, 1.0);
        bench.counters["key_to_handler_p50_ms"] = percentile(key_latencies, 0.50);
        bench.counters["key_to_handler_p99_ms"] = percentile(key_latencies, 0.99);
        const std::vector<double> command_latencies =
            key_latencies_ms(keys_sent, command_clock.received(), measured_from_ms);
        bench.counters["key_to_command_p50_ms"] = percentile(command_latencies, 0.50);
        bench.counters["key_to_command_p99_ms"] = percentile(command_latencies, 0.99);
        bench.counters["key_to_order_call_p50_ms"] = percentile(order_latencies, 0.50);
        bench.counters["key_to_order_call_p99_ms"] = percentile(order_latencies, 0.99);
        bench.counters["key_to_order_call_max_ms"] = percentile(order_latencies, 1.0);
        bench.counters["keys_sent"] = static_cast<double>(keys_sent.size());
        bench.counters["quiet_app_cpu_first_2s_cores"] = quiet.app_first_2s;
        bench.counters["quiet_web_cpu_first_2s_cores"] = quiet.web_first_2s;
        bench.counters["quiet_app_cpu_next_8s_cores"] = quiet.app_next_8s;
        bench.counters["quiet_web_cpu_next_8s_cores"] = quiet.web_next_8s;
        bench.counters["order_calls"] = static_cast<double>(orders_received.size());
        bench.counters["tree_rss_at_10s_MB"] = after_warm_up.rss_mb;
        bench.counters["tree_rss_growth_MB"] = at_end.rss_mb - after_warm_up.rss_mb;
        bench.counters["tree_rss_peak_growth_MB"] = peak_rss_mb - after_warm_up.rss_mb;
        bench.counters["app_rss_growth_MB"] = at_end.app_rss_mb - after_warm_up.app_rss_mb;
        bench.counters["app_cpu_cores"] = (at_end.app_cpu_s - after_warm_up.app_cpu_s) / measured_s;
        bench.counters["web_cpu_cores"] = (at_end.web_cpu_s - after_warm_up.web_cpu_s) / measured_s;
        bench.counters["tree_cpu_cores"] = (at_end.app_cpu_s + at_end.web_cpu_s -
                                            after_warm_up.app_cpu_s - after_warm_up.web_cpu_s) /
                                           measured_s;
        print_memory_trend(samples);
        print_memory_series(samples);
        print_push_to_shown_p99_by_minute(pushed_at, shown, measured_from_ms);
        std::printf(
            "after the stream stopped: app + web CPU %.3f cores over the first 2 s, %.3f cores "
            "over "
            "the next 8 s (target < 0.02)\n",
            quiet.app_first_2s + quiet.web_first_2s, quiet.app_next_8s + quiet.web_next_8s);
        std::printf(
            "key->order call median %.1f ms (target <= 8), p99 %.1f ms (target <= 15), "
            "push->shown p99 %.1f ms (target <= 33), key->handler p99 %.1f ms (target <= 50), "
            "tree memory growth after 10 s %.1f MB (target <= 50), app + web CPU %.2f cores "
            "(target <= 1)\n",
            percentile(order_latencies, 0.50), percentile(order_latencies, 0.99),
            percentile(latencies, 0.99), percentile(key_latencies, 0.99),
            at_end.rss_mb - after_warm_up.rss_mb,
            (at_end.app_cpu_s + at_end.web_cpu_s - after_warm_up.app_cpu_s -
             after_warm_up.web_cpu_s) /
                measured_s);
    }
}

void LiveSession(benchmark::State& bench) {
    run_live_session(bench, kBusySession);
}

void LiveSessionLarge(benchmark::State& bench) {
    run_live_session(bench, kLargeAccount);
}

BENCHMARK(LiveSession)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(LiveSessionLarge)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace velmora::gui::testing

// The application's own start: its allocator set up as its main sets it, before any thread.
int main(int argc, char** argv) {
    velmora::gui::tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
