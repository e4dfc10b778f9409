#include "allocator.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace velmora::gui {
namespace {

// The main loop's arena and one that every other thread shares, so that a list freed on one
// thread leaves room the next list, built on another, reuses.
constexpr int kArenas = 2;

// Blocks from 256 KiB on (a whole list of orders, the text of a list's section, the parts that
// view it) are mapped on their own and given back as they are freed. Fixing the threshold also
// stops glibc from raising it to the size of the largest block freed.
constexpr int kMapThreshold = 256 * 1024;

// Whether the user set the allocator up through the environment, by `variable` or a glibc
// tunable; such a setting stands.
bool set_by_user(const char* variable, std::string_view tunable) {
    if (std::getenv(variable) != nullptr) {
        return true;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr &&
           std::string_view(tunables).find(tunable) != std::string_view::npos;
}

}  // namespace

void tune_allocator() {
    if (!set_by_user("MALLOC_ARENA_MAX", "glibc.malloc.arena_max")) {
        mallopt(M_ARENA_MAX, kArenas);
    }
    if (!set_by_user("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold")) {
        mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    }
}

}  // namespace velmora::gui
