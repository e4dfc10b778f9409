// Captures what the process writes to standard error (file descriptor 2) while the object lives,
// for tests of diagnostic lines. Writes from every thread land in the capture, so use it only
// while the test controls which threads run.
#pragma once

#include <string>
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

  private:
    int saved_stderr_ = -1;
    int capture_fd_ = -1;
};

}  // namespace velmora::test_support
