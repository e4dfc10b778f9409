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
        // With repetitions the medians are compared.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                auto& slot = times_[run.run_name.function_name];
                if (median || !slot.from_median) {
                    slot = {run.GetAdjustedRealTime(), median};
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        auto measured = times_.find(measured_);
        auto reference = times_.find(reference_);
        if (measured != times_.end() && reference != times_.end() && measured->second.time > 0) {
            std::printf("%s: %.2f (target >= %.2f)\n", label_.c_str(),
                        reference->second.time / measured->second.time, target_);
        }
    }

  private:
    std::string measured_;
    std::string reference_;
    std::string label_;
    double target_;
    struct Timing {
        double time = 0;
        bool from_median = false;
    };
    std::map<std::string, Timing> times_;
};

}  // namespace velmora::bench
