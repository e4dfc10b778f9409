// A console reporter that also prints, at the end, how much faster one benchmark ran than another
// (the ratio of their adjusted real times), with the target it must meet. For benchmark mains.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velmora::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Prints "{label}: {time of reference / time of measured} (target >= {target})".
    RatioReporter(std::string measured, std::string reference, std::string label, double target)
        : measured_(std::move(measured)),
          reference_(std::move(reference)),
          label_(std::move(label)),
          target_(target) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        auto measured = times_.find(measured_);
        auto reference = times_.find(reference_);
        if (measured != times_.end() && reference != times_.end() && measured->second > 0) {
            std::printf("%s: %.2f (target >= %.2f)\n", label_.c_str(),
                        reference->second / measured->second, target_);
        }
    }

  private:
    std::string measured_;
    std::string reference_;
    std::string label_;
    double target_;
    std::map<std::string, double> times_;
};

}  // namespace velmora::bench
