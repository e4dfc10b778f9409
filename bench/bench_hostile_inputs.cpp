// What hostile push frames and JSON texts cost as they grow: frames made of parts that open a
// value and never close, and objects made of repeated keys, at 100 kB, 400 kB and 1.6 MB. Both
// readers must grow linearly: at the end the reporter prints, for each, how much more CPU time the
// 1.6 MB input cost than the 100 kB one (16 times the text; the limit is 20). CPU time, because
// the machines these run on are shared and wall time there measures the neighbours.
//
// Run: build/bench/bench_hostile_inputs [--benchmark_repetitions=3]

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <string>

#include "dxtrade/types/atmosphere_frame.hpp"
#include "json/parse.hpp"

namespace velmora {
namespace {

constexpr std::int64_t kSmall = 100'000;
constexpr std::int64_t kLarge = 1'600'000;

std::int64_t fixed_now() {
    return 1704164645000;
}

std::string repeated_to(std::string_view piece, std::int64_t size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    while (static_cast<std::int64_t>(out.size() + piece.size()) <= size) {
        out += piece;
    }
    return out;
}

// "[|" over and over: every part opens an array that never closes.
void BM_FrameOfOpenParts(benchmark::State& state) {
    const std::string frame = repeated_to("[|", state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dxtrade::types::parse_atmosphere_frame(frame, fixed_now));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_FrameOfOpenParts)
    ->Arg(kSmall)
    ->Arg(400'000)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);

// Parts that open an array and a string with an escaped quote, so that the scans from
// neighbouring parts disagree on what lies inside a string.
void BM_FrameOfOpenQuotedParts(benchmark::State& state) {
    const std::string frame = repeated_to("[\\\"|", state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dxtrade::types::parse_atmosphere_frame(frame, fixed_now));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_FrameOfOpenQuotedParts)
    ->Arg(kSmall)
    ->Arg(400'000)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);

// An object whose every key comes twice: {"k0":1,"k0":1,"k1":1,"k1":1,...}.
std::string object_of_repeated_keys(std::int64_t size) {
    std::string text = "{";
    for (int n = 0; static_cast<std::int64_t>(text.size()) < size; ++n) {
        text += fmt::format(R"({}"k{}":1,"k{}":1)", n == 0 ? "" : ",", n, n);
    }
    return text + "}";
}

void BM_ObjectOfRepeatedKeys(benchmark::State& state) {
    const std::string text = object_of_repeated_keys(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(json::parse(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ObjectOfRepeatedKeys)
    ->Arg(kSmall)
    ->Arg(400'000)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);

// Prints, per benchmark, the CPU time of the largest input over that of the smallest.
class GrowthReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) {
                continue;
            }
            const std::string& args = run.run_name.args;
            const std::string& name = run.run_name.function_name;
            if (args == std::to_string(kSmall)) {
                keep(small_[name], run, median);
            } else if (args == std::to_string(kLarge)) {
                keep(large_[name], run, median);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, small] : small_) {
            const auto large = large_.find(name);
            if (large != large_.end() && small.time > 0) {
                std::printf("%s: 1.6 MB costs %.1f times 100 kB (limit <= 20)\n", name.c_str(),
                            large->second.time / small.time);
            }
        }
    }

  private:
    struct Timing {
        double time = 0;
        bool from_median = false;
    };
    static void keep(Timing& slot, const Run& run, bool median) {
        if (median || !slot.from_median) {
            slot = {run.GetAdjustedCPUTime(), median};
        }
    }
    std::map<std::string, Timing> small_;
    std::map<std::string, Timing> large_;
};

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    velmora::GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
