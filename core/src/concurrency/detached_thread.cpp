#include "concurrency/detached_thread.hpp"

#include <fmt/format.h>

#include "diagnostics.hpp"

namespace velmora::concurrency {

void DetachedThread::report_escaped_exception(std::string_view what) noexcept {
    try {
        diagnostics::write_line(
            fmt::format("[thread] background thread stopped by an exception: {}", what));
    } catch (...) {
        // Out of memory while reporting: the thread ends silently rather than the process.
    }
}

}  // namespace velmora::concurrency
