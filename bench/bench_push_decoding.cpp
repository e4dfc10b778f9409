// What the push channel costs per frame on a busy session: a recorded-style stream of quote,
// order, position and metrics frames taken through the whole road (frame parser, envelopes,
// messages, broker events), against nlohmann's bare parse of the same JSON texts. Prints the ratio
// of the two throughputs at the end.
//
// And what one large JSON answer costs, a REST reply (the symbol search's) and a push frame, each
// 16 MiB holding one wide array of small values: time and peak heap against nlohmann's bare parse
// of the same text. Ours may take at most twice the time and four times the memory.
//
// Run: build/bench/bench_push_decoding [--benchmark_min_time=2] [--benchmark_repetitions=5]

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "dxtrade/types/atmosphere_frame.hpp"
#include "dxtrade/types/broker_events.hpp"
#include "dxtrade/types/wire_records.hpp"
#include "ratio_reporter.hpp"

// Every allocation of the program is counted by its usable size, so that a benchmark can read the
// highest heap its work reached above what was live when it began.
namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_alloc(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t now = live_bytes += malloc_usable_size(memory);
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return memory;
}

void counted_free(void* memory) noexcept {
    if (memory != nullptr) {
        live_bytes -= malloc_usable_size(memory);
        std::free(memory);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void operator delete(void* memory) noexcept {
    counted_free(memory);
}
void operator delete[](void* memory) noexcept {
    counted_free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    counted_free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    counted_free(memory);
}

namespace velmora::dxtrade::types {
namespace {

constexpr int kFrames = 2000;
constexpr std::string_view kTrackingId = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string symbol_of(int n) {
    return fmt::format("SYM{}", n % 50);
}

std::string quote_body(std::mt19937& random) {
    std::string body = "[";
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
        const double bid = 100.0 + static_cast<double>(random() % 10000) / 100.0;
        body += fmt::format(
            R"({}{{"symbol":"{}","bid":{},"ask":{},"markPrice":{},"date":{},"bidSize":300,"askSize":200}})",
            i ? "," : "", symbol_of(static_cast<int>(random())), bid, bid + 0.02, bid + 0.01,
            1704164645000 + i);
    }
    return body + "]";
}

std::string order_json(int n) {
    return fmt::format(
        R"({{"account":"ACC-101","orderId":{},"orderCode":"OC-{}","version":3,"clientOrderId":"c-{}",)"
        R"("actionCode":"NEW","legCount":1,"type":"LIMIT","instrument":"{}","status":"WORKING",)"
        R"("finalStatus":false,"quantity":{},"timeInForce":"DAY","orderChainId":{},)"
        R"("legs":[{{"instrument":"{}","positionEffect":"OPENING","price":101.25,"legRatio":1,)"
        R"("quantity":100,"filledQuantity":0,"remainingQuantity":100,"averagePrice":0}}],)"
        R"("limitPrice":101.25,"filledQuantity":0,"remainingQuantity":100,)"
        R"("createdTime":1704164645000,"modifiedTime":1704164646000,)"
        R"("instruments":{{"{}":{{"id":{}}}}}}})",
        90000 + n, n, n, symbol_of(n), n % 2 ? 100 : -100, 80000 + n, symbol_of(n), symbol_of(n),
        100000 + n % 50);
}

std::string orders_body(std::mt19937& random) {
    std::string body = "[";
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        body += (i ? "," : "") + order_json(static_cast<int>(random() % 1000));
    }
    return body + "]";
}

std::string positions_body(std::mt19937& random) {
    std::string body = "[";
    for (int i = 0; i < 3; ++i) {
        const int n = static_cast<int>(random() % 50);
        body += fmt::format(
            R"({}{{"uid":"U{}","accountId":"ACC-101","positionKey":{{"instrumentId":{},)"
            R"("positionCode":"P{}"}},"quantity":{},"cost":10125.5,"costBasis":101.255,)"
            R"("openCost":10125.5,"marginRate":0.25,"time":1704164645000,)"
            R"("modifiedTime":1704164646000,"userLogin":"demo","takeProfit":null,"stopLoss":null}})",
            i ? "," : "", n, 100000 + n, n, (n % 2 ? 100 : -100));
    }
    return body + "]";
}

std::string metrics_body(std::mt19937& random) {
    const double equity = 100000.0 + static_cast<double>(random() % 100000) / 100.0;
    return fmt::format(
        R"({{"allMetrics":{{"availableFunds":{},"openPl":123.45,"equity":{},"initialMargin":2500.0,)"
        R"("maintenanceMargin":2000.0,"netLiquidation":{},"cashWithoutLoan":50000.0,)"
        R"("stockBuyingPower":400000.0,"settledFunds":70000.0,"dayClosedPl":12.34,)"
        R"("dayNetPl":-56.78,"dayOpenPl":90.12}},"accountId":"ACC-101"}})",
        equity * 0.8, equity, equity * 1.01);
}

std::string envelope(std::string_view type, const std::string& body) {
    return fmt::format(R"({{"accountId":"ACC-101","type":"{}","body":{}}})", type, body);
}

// The frames as the platform sends them, and the JSON texts inside them for the bare parse.
struct Stream {
    std::vector<std::string> frames;
    std::vector<std::string> json_texts;
};

Stream recorded_stream() {
    std::mt19937 random(20240102);
    Stream stream;
    for (int i = 0; i < kFrames; ++i) {
        const unsigned kind = random() % 20;
        std::string json;
        if (kind < 12) {
            json = envelope("QUOTE", quote_body(random));
        } else if (kind < 15) {
            json = envelope("ORDERS", orders_body(random));
        } else if (kind < 17) {
            json = envelope("POSITIONS", positions_body(random));
        } else {
            json = envelope("ACCOUNT_METRICS", metrics_body(random));
        }
        std::string frame = i % 100 == 0 ? std::string(kTrackingId) + "|" : std::string();
        frame += fmt::format("{}|{}", json.size(), json);
        stream.frames.push_back(std::move(frame));
        stream.json_texts.push_back(std::move(json));
    }
    return stream;
}

const Stream& stream() {
    static const Stream recorded = recorded_stream();
    return recorded;
}

void report_frames(benchmark::State& bench) {
    const auto frames = static_cast<double>(bench.iterations()) * kFrames;
    bench.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_PushRoad(benchmark::State& bench) {
    std::size_t events = 0;
    for (auto _ : bench) {
        for (const std::string& frame : stream().frames) {
            for (DxTradeMessage& message : parse_atmosphere_frame(frame).messages) {
                std::vector<BrokerEvent> out = into_broker_events(std::move(message));
                events += out.size();
                benchmark::DoNotOptimize(out.data());
            }
        }
    }
    report_frames(bench);
    bench.counters["events/frame"] =
        static_cast<double>(events) / (static_cast<double>(bench.iterations()) * kFrames);
}
BENCHMARK(BM_PushRoad)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& bench) {
    for (auto _ : bench) {
        for (const std::string& text : stream().json_texts) {
            nlohmann::json tree = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(tree);
        }
    }
    report_frames(bench);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// --- One large answer ----------------------------------------------------------------------------

constexpr std::size_t kWideBytes = std::size_t{16} << 20;

// "[0,1,2,...,9,0,1,...]" of about kWideBytes: small values, two bytes each.
std::string wide_array() {
    std::string text = "[";
    text.reserve(kWideBytes + 2);
    for (std::size_t n = 0; text.size() + 2 < kWideBytes; ++n) {
        if (n > 0) {
            text += ',';
        }
        text += static_cast<char>('0' + n % 10);
    }
    return text + "]";
}

// A search reply whose suggestions come with a wide member the adapter has no use for.
const std::string& wide_reply() {
    static const std::string reply = R"({"root":{"suggests":[]},"wide":)" + wide_array() + "}";
    return reply;
}

// A quote message whose body is the wide array: it reads as no quote list and stays unhandled.
const std::string& wide_envelope() {
    static const std::string text =
        R"({"accountId":"ACC-101","type":"QUOTE","body":)" + wide_array() + "}";
    return text;
}

const std::string& wide_frame() {
    static const std::string frame = fmt::format("{}|{}", wide_envelope().size(), wide_envelope());
    return frame;
}

// Runs `work` once per iteration and reports the highest heap it reached above the start.
template <class Work>
void measure_answer(benchmark::State& bench, std::size_t text_bytes, Work work) {
    std::size_t peak = 0;
    for (auto _ : bench) {
        const std::size_t before = live_bytes.load();
        peak_bytes = before;
        work();
        peak = std::max(peak, peak_bytes.load() - before);
    }
    bench.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
    bench.SetBytesProcessed(static_cast<std::int64_t>(text_bytes) * bench.iterations());
}

void BM_WideReply(benchmark::State& bench) {
    measure_answer(bench, wide_reply().size(), [] {
        auto reply = read_suggest_response(wide_reply());
        if (!reply || !reply->root.suggests.empty()) {
            std::abort();
        }
        benchmark::DoNotOptimize(reply);
    });
}
BENCHMARK(BM_WideReply)->Unit(benchmark::kMillisecond);

void measure_nlohmann_parse(benchmark::State& bench, const std::string& text) {
    measure_answer(bench, text.size(), [&] {
        nlohmann::json tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    });
}

void BM_NlohmannWideReply(benchmark::State& bench) {
    measure_nlohmann_parse(bench, wide_reply());
}
BENCHMARK(BM_NlohmannWideReply)->Unit(benchmark::kMillisecond);

void BM_WideFrame(benchmark::State& bench) {
    measure_answer(bench, wide_frame().size(), [] {
        for (DxTradeMessage& message : parse_atmosphere_frame(wide_frame()).messages) {
            std::vector<BrokerEvent> events = into_broker_events(std::move(message));
            if (!events.empty()) {
                std::abort();
            }
        }
    });
}
BENCHMARK(BM_WideFrame)->Unit(benchmark::kMillisecond);

void BM_NlohmannWideFrame(benchmark::State& bench) {
    measure_nlohmann_parse(bench, wide_envelope());
}
BENCHMARK(BM_NlohmannWideFrame)->Unit(benchmark::kMillisecond);

// The push road's throughput ratio, and for each large answer its time and peak heap against
// nlohmann's (medians where there are repetitions).
class PushReporter : public bench::RatioReporter {
  public:
    PushReporter()
        : RatioReporter("BM_PushRoad", "BM_NlohmannParse",
                        "push road throughput relative to bare nlohmann parse", 0.5) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto peak = run.counters.find("peak MiB");
            if ((run.run_type == Run::RT_Iteration || median) && peak != run.counters.end()) {
                auto& slot = figures_[run.run_name.function_name];
                if (median || !slot.from_median) {
                    slot = {run.GetAdjustedRealTime(), peak->second.value, median};
                }
            }
        }
    }

    void Finalize() override {
        RatioReporter::Finalize();
        compare("wide reply", "BM_WideReply", "BM_NlohmannWideReply");
        compare("wide frame", "BM_WideFrame", "BM_NlohmannWideFrame");
    }

  private:
    struct Figures {
        double time = 0;
        double peak = 0;
        bool from_median = false;
    };

    void compare(const char* label, const std::string& ours, const std::string& reference) {
        const auto a = figures_.find(ours);
        const auto b = figures_.find(reference);
        if (a == figures_.end() || b == figures_.end() || b->second.time <= 0 ||
            b->second.peak <= 0) {
            return;
        }
        std::printf(
            "%s: time %.2f (target <= 2.00), peak heap %.2f (target <= 4.00) of nlohmann's\n",
            label, a->second.time / b->second.time, a->second.peak / b->second.peak);
    }

    std::map<std::string, Figures> figures_;
};

}  // namespace
}  // namespace velmora::dxtrade::types

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    velmora::dxtrade::types::PushReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
