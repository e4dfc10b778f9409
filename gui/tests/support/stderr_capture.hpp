// Test helper: sends file descriptor 2 into a temporary file for the helper's lifetime, so lines
// written by any thread can be read back. Captures nest: the newest one receives the lines.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written to standard error since the capture began.
    std::string text() const;
    // text() split into lines, without their newlines.
    std::vector<std::string> lines() const;
    // The lines that start with `prefix`, e.g. one area's "[refresh]".
    std::vector<std::string> lines_starting(std::string_view prefix) const;
    // Waits until `line` has been written as a whole line; false when `deadline` passes first.
    bool wait_for_line(std::string_view line,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  private:
    int file_ = -1;
    int saved_stderr_ = -1;
};

}  // namespace velmora::test
