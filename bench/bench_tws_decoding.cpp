// What the TWS reader costs per message on a busy session: a recorded-style stream of 10,000
// incoming messages (mostly OPEN_ORDER and ORDER_STATUS, as during an order burst) cut by the
// length headers and decoded into records, against merely splitting the same bytes into fields
// at the NUL bytes. Prints the ratio of the two throughputs at the end.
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

namespace velmora::ibkr::tws {
namespace {

constexpr int kMessages = 10'000;
constexpr std::string_view kMax = "1.7976931348623157E308";

const char* symbol_of(unsigned n) {
    static const char* const symbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "TSLA", "META", "GOOGL"};
    return symbols[n % 7];
}

// A body from its fields, each ended by NUL.
std::string body_of(const std::vector<std::string>& fields) {
    std::string body;
    for (const auto& field : fields) {
        body += field;
        body.push_back('\0');
    }
    return body;
}

// The 136 fields of a plain stock order as TWS writes them (the delta-neutral block present).
std::string open_order(std::mt19937& random, int order_id) {
    const std::string price = fmt::format("{}.{}", 100 + random() % 300, random() % 100);
    const std::string quantity = std::to_string(1 + random() % 500);
    const std::string perm = std::to_string(1376327563 + order_id);
    const std::string symbol = symbol_of(random());
    std::vector<std::string> f = {"5",
                                  std::to_string(order_id),
                                  std::to_string(265598 + random() % 50),
                                  symbol,
                                  "STK",
                                  "",
                                  "0",
                                  "?",
                                  "",
                                  "SMART",
                                  "USD",
                                  symbol,
                                  "NMS",
                                  random() % 2 ? "BUY" : "SELL",
                                  quantity,
                                  "LMT",
                                  price,
                                  "0.0",
                                  "DAY",
                                  "",
                                  "DU1234567",
                                  "",
                                  "0",
                                  "",
                                  "17",
                                  perm,
                                  "0",
                                  "0",
                                  "0",
                                  "",
                                  perm + ".0/DU1234567/" + quantity};
    const std::vector<std::string> rest = {"",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "0",
                                           "",
                                           "-1",
                                           "0",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "2147483647",
                                           "0",
                                           "0",
                                           "0",
                                           "",
                                           "3",
                                           "0",
                                           "0",
                                           "",
                                           "0",
                                           "0",
                                           "",
                                           "0",  // #32-#62
                                           "None",
                                           "",
                                           "0",
                                           "",
                                           "",
                                           "",
                                           "?",
                                           "0",
                                           "0",
                                           "",  // #63-#72
                                           "0",
                                           "0",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "0",
                                           "0",
                                           "0",
                                           "2147483647",
                                           "2147483647",
                                           "",
                                           "",
                                           "0",
                                           "",
                                           "IB",
                                           "0",
                                           "0",
                                           "",
                                           "0",
                                           "0",  // #73-#94
                                           random() % 3 ? "Submitted" : "PreSubmitted"};
    f.insert(f.end(), rest.begin(), rest.end());
    for (int i = 0; i < 9; ++i) {
        f.emplace_back(kMax);
    }
    for (const char* field : {"", "", "", "", "", "0", "0", "0", "None"}) {
        f.emplace_back(field);
    }
    for (int i = 0; i < 6; ++i) {
        f.emplace_back(kMax);
    }
    for (const char* field :
         {"0", "", "", "", "0", "1", "0", "0", "0", "", "", "0", "", "", "", "", ""}) {
        f.emplace_back(field);
    }
    return body_of(f);
}

std::string order_status(std::mt19937& random, int order_id) {
    const unsigned filled = random() % 100;
    return body_of({"3", std::to_string(order_id), filled ? "Submitted" : "PreSubmitted",
                    std::to_string(filled), std::to_string(100 - filled),
                    fmt::format("{}.{}", 180 + random() % 20, random() % 100),
                    std::to_string(1376327563 + order_id), "0",
                    fmt::format("{}.{}", 180 + random() % 20, random() % 100), "17", "", "0"});
}

std::string other(std::mt19937& random, int n) {
    const std::string symbol = symbol_of(static_cast<unsigned>(n));
    switch (random() % 4) {
        case 0:
            return body_of({"61", "3", "DU1234567", std::to_string(265598 + n % 50), symbol, "STK",
                            "", "0.0", "", "", "NASDAQ", "USD", symbol, "NMS",
                            std::to_string(n % 500), "182.4512"});
        case 1:
            return body_of({"94", std::to_string(9000 + n % 3), "-1250.5",
                            fmt::format("{}.25", n % 4000), std::string(kMax)});
        case 2:
            return body_of({"63", "1", "9001", "DU1234567", "NetLiquidation",
                            fmt::format("{}.67", 1012345 + n), "USD"});
        default:
            return body_of(
                {"4", "2", std::to_string(n), "399", "Order message error: held until open", ""});
    }
}

// The framed bytes of the whole stream.
std::string recorded_stream() {
    std::mt19937 random(20240229);
    std::string stream;
    for (int i = 0; i < kMessages; ++i) {
        const unsigned kind = random() % 20;
        const int order_id = 530 + static_cast<int>(random() % 400);
        const std::string body = kind < 9    ? open_order(random, order_id)
                                 : kind < 18 ? order_status(random, order_id)
                                             : other(random, i);
        stream += wire::frame(body);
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
