/*
 * Points file descriptor 2 at an unlinked temporary file and reads that file back while the
 * process goes on writing to it. The constructor keeps a duplicate of the old descriptor, and the
 * destructor puts it back. The queries build on one another: text() reads the file from its start,
 * lines() splits that text, and lines_starting() and wait_for_line() search those lines, so a call
 * sees what has been written by then.
 */
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

namespace velmora::test_support {

StderrCapture::StderrCapture() {
    std::string path = "/tmp/velmora-stderr-XXXXXX";
    capture_fd_ = ::mkstemp(path.data());
    if (capture_fd_ < 0) {
        ADD_FAILURE() << "cannot create the stderr capture file";
        return;
    }
    ::unlink(path.data());  // the descriptor keeps the file; nothing is left behind
    saved_stderr_ = ::dup(STDERR_FILENO);
    if (saved_stderr_ < 0 || ::dup2(capture_fd_, STDERR_FILENO) < 0) {
        ADD_FAILURE() << "cannot redirect stderr";
    }
}

StderrCapture::~StderrCapture() {
    if (saved_stderr_ >= 0) {
        ::dup2(saved_stderr_, STDERR_FILENO);
        ::close(saved_stderr_);
    }
    if (capture_fd_ >= 0) {
        ::close(capture_fd_);
    }
}

std::string StderrCapture::text() const {
    std::string out;
    if (capture_fd_ < 0) {
        return out;
    }
    std::array<char, 4096> buffer{};
    off_t offset = 0;
    for (;;) {
        // Reads at an offset of its own: descriptor 2 is a duplicate of capture_fd_ and shares its
        // file position, so a plain read or a seek would move the place where the next write
        // lands.
        const ssize_t n = ::pread(capture_fd_, buffer.data(), buffer.size(), offset);
        if (n <= 0) {
            break;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}

std::vector<std::string> StderrCapture::lines() const {
    const std::string all = text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < all.size()) {
        const auto end = all.find('\n', start);
        // Without a final newline end is npos, and substr cuts the huge length to what is left:
        // "a\nb" gives a and b, "a\n" gives a alone.
        lines.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> StderrCapture::lines_starting(std::string_view prefix) const {
    std::vector<std::string> found;
    for (std::string& line : lines()) {
        if (line.starts_with(prefix)) {
            found.push_back(std::move(line));
        }
    }
    return found;
}

bool StderrCapture::wait_for_line(std::string_view line, std::chrono::milliseconds deadline) const {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const std::vector<std::string> written = lines();
        if (std::ranges::find(written, line) != written.end()) {
            return true;
        }
        // Tested after the search, so even a zero deadline looks once.
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace velmora::test_support
