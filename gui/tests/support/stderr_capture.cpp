/*
 * Points descriptor 2 at an unlinked temporary file and reads that file from its start on every
 * call, so each answer covers the whole capture so far. The text is split by lines(), and both the
 * prefix filter and the wait work on that result.
 */
#include "support/stderr_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/eventually.hpp"

namespace velmora::test {

StderrCapture::StderrCapture() {
    char name[] = "/tmp/velmora-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    if (file_ < 0) {
        throw std::runtime_error("cannot create the stderr capture file");
    }
    ::unlink(name);
    // Kept for the destructor to put back; nested captures therefore have to end newest first.
    saved_stderr_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    ::close(file_);
}

std::string StderrCapture::text() const {
    std::string all;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves the file offset alone. Descriptor 2 shares that offset, so a plain read or
        // a seek would move the place where the next line is written.
        const ssize_t got = ::pread(file_, buffer, sizeof buffer, offset);
        if (got <= 0) {
            return all;
        }
        all.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

std::vector<std::string> StderrCapture::lines() const {
    std::vector<std::string> result;
    const std::string all = text();
    std::size_t start = 0;
    // "a\n\nb" gives "a", "" and "b"; a newline at the very end adds no empty line.
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        result.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return result;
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
    return eventually(
        [&] {
            const auto written = lines();
            return std::find(written.begin(), written.end(), line) != written.end();
        },
        deadline);
}

}  // namespace velmora::test
