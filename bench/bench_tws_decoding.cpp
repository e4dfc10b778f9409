// What the TWS reader costs per message on a busy session: a recorded-style stream of 10,000
// incoming messages (mostly OPEN_ORDER and ORDER_STATUS, as during an order burst) cut by the
// length headers and decoded into records, against merely splitting the same bytes into fields
// at the NUL bytes. Prints the ratio of the two throughputs at the end. Also what one 16 MB
// symbol-samples message costs the reader.
//
// Run: build/bench/bench_tws_decoding [--benchmark_min_time=2]

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/wire.hpp"
#include "ratio_reporter.hpp"
#include "support/fake_tws_gateway.hpp"

namespace velmora::ibkr::tws {
namespace {

using testing::TwsFields;
namespace msg = testing::tws_messages;

constexpr int kMessages = 10'000;
constexpr std::string_view kMax = "1.7976931348623157E308";

const char* symbol_of(unsigned n) {
    static const char* const symbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "TSLA", "META", "GOOGL"};
    return symbols[n % 7];
}

// A plain stock order as TWS writes it (the delta-neutral block present): the fake gateway's
// builder, so the benchmark decodes the same 136 fields the tests prove the decoder on.
TwsFields open_order(std::mt19937& random, int order_id) {
    msg::OpenOrderSpec spec;
    spec.order_id = order_id;
    spec.limit_price = fmt::format("{}.{}", 100 + random() % 300, random() % 100);
    spec.quantity = std::to_string(1 + random() % 500);
    spec.perm_id = 1376327563 + order_id;
    spec.symbol = symbol_of(random());
    spec.con_id = static_cast<std::int32_t>(265598 + random() % 50);
    spec.action = random() % 2 ? "BUY" : "SELL";
    spec.status = random() % 3 ? "Submitted" : "PreSubmitted";
    return msg::open_order(spec);
}

TwsFields order_status(std::mt19937& random, int order_id) {
    const unsigned filled = random() % 100;
    return TwsFields{"3",
                     std::to_string(order_id),
                     filled ? "Submitted" : "PreSubmitted",
                     std::to_string(filled),
                     std::to_string(100 - filled),
                     fmt::format("{}.{}", 180 + random() % 20, random() % 100),
                     std::to_string(1376327563 + order_id),
                     "0",
                     fmt::format("{}.{}", 180 + random() % 20, random() % 100),
                     "17",
                     "",
                     "0"};
}

TwsFields other(std::mt19937& random, int n) {
    const std::string symbol = symbol_of(static_cast<unsigned>(n));
    switch (random() % 4) {
        case 0:
            return msg::position("DU1234567", 265598 + n % 50, symbol, std::to_string(n % 500),
                                 "182.4512");
        case 1:
            return msg::pnl(9000 + n % 3, "-1250.5", fmt::format("{}.25", n % 4000),
                            std::string(kMax));
        case 2:
            return {
                "63", "1", "9001", "DU1234567", "NetLiquidation", fmt::format("{}.67", 1012345 + n),
                "USD"};
        default:
            return msg::notice(n, 399, "Order message error: held until open", "");
    }
}

// The framed bytes of the whole stream.
std::string recorded_stream() {
    std::mt19937 random(20240229);
    std::string stream;
    for (int i = 0; i < kMessages; ++i) {
        const unsigned kind = random() % 20;
        const int order_id = 530 + static_cast<int>(random() % 400);
        const TwsFields fields = kind < 9    ? open_order(random, order_id)
                                 : kind < 18 ? order_status(random, order_id)
                                             : other(random, i);
        stream += testing::tws_frame(fields);
    }
    return stream;
}

const std::string& stream() {
    static const std::string recorded = recorded_stream();
    return recorded;
}

void report_messages(benchmark::State& bench) {
    const auto messages = static_cast<double>(bench.iterations()) * kMessages;
    bench.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                            static_cast<std::int64_t>(stream().size()));
}

void BM_TwsDecode(benchmark::State& bench) {
    std::size_t decoded = 0;
    for (auto _ : bench) {
        std::string_view bytes = stream();
        while (true) {
            auto body = wire::take_frame(bytes);
            if (!body || !*body) {
                break;
            }
            auto message = decode_message(**body);
            decoded += message.has_value();
            benchmark::DoNotOptimize(message);
        }
    }
    report_messages(bench);
    if (decoded != static_cast<std::size_t>(bench.iterations()) * kMessages) {
        bench.SkipWithError("a message of the stream did not decode");
    }
}
BENCHMARK(BM_TwsDecode)->Unit(benchmark::kMillisecond);

void BM_TwsFieldSplit(benchmark::State& bench) {
    std::vector<std::string_view> fields;
    fields.reserve(1'000'000);
    for (auto _ : bench) {
        fields.clear();
        const std::string_view bytes = stream();
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\0', start);
            if (end == std::string_view::npos) {
                end = bytes.size();
            }
            fields.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        benchmark::DoNotOptimize(fields.data());
        benchmark::ClobberMemory();
    }
    report_messages(bench);
}
BENCHMARK(BM_TwsFieldSplit)->Unit(benchmark::kMillisecond);

// One SYMBOL_SAMPLES message of 16 MB (1.6 million minimal samples, where the gateway sends at
// most 16): what the reader spends on it when someone waits for its request id (the decode,
// refused at the count) and when nobody does (a look at its request id). Both stay far below
// the time one such message used to hold the reader.
const std::string& huge_symbol_samples() {
    static const std::string body = [] {
        std::string out = testing::tws_frame({"79", "9003", "1600000"}).substr(wire::kHeaderLength);
        const std::string sample(
            "1\0\0\0\0\0"
            "0\0\0\0",
            10);
        for (int i = 0; i < 1'600'000; ++i) {
            out += sample;
        }
        return out;
    }();
    return body;
}

void BM_TwsHugeSymbolSamplesDecode(benchmark::State& bench) {
    const std::string& body = huge_symbol_samples();
    for (auto _ : bench) {
        auto message = decode_message(body);
        if (message) {
            bench.SkipWithError("a count over the limit was decoded");
        }
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_TwsHugeSymbolSamplesDecode)->Unit(benchmark::kMicrosecond);

void BM_TwsHugeSymbolSamplesRequestId(benchmark::State& bench) {
    const std::string& body = huge_symbol_samples();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(request_id_of(body));
    }
}
BENCHMARK(BM_TwsHugeSymbolSamplesRequestId)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace velmora::ibkr::tws

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    velmora::bench::RatioReporter reporter(
        "BM_TwsDecode", "BM_TwsFieldSplit",
        "TWS decoding throughput relative to the bare field split", 0.5);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
