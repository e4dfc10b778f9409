// Captures what the process writes to standard error (file descriptor 2) while the object lives,
// for tests of diagnostic lines. Writes from every thread land in the capture, so use it only
// while the test controls which threads run. Captures nest: the newest one receives the lines.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test_support {

class StderrCapture {
  public:
    StderrCapture();  // starts capturing; fails the current test if the redirect fails
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written to standard error since the capture started.
    std::string text() const;
    // The same, split into lines without their newlines.
    std::vector<std::string> lines() const;
    // The lines that start with `prefix`, e.g. one area's "[refresh]".
    std::vector<std::string> lines_starting(std::string_view prefix) const;
    // Waits until `line` has been written as a whole line, by any thread; false when `deadline`
    // passes first. The deadline is a bound against hangs, not a speed requirement.
    bool wait_for_line(std::string_view line,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  private:
    int saved_stderr_ = -1;
    int capture_fd_ = -1;
};

}  // namespace velmora::test_support
