#include "allocator.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace velmora::gui {
namespace {

// The main loop's arena and one that every other thread shares, so that a list freed on one
// thread leaves room the next list, built on another, reuses.
constexpr int kArenas = 2;

// A fixed threshold for mapping a block on its own also fixes the threshold for trimming a heap
// at its 128 KiB default, so the room a burst of lists used at the top of a heap goes back as it
// is freed, where glibc would otherwise raise that threshold to twice the largest block freed.
// The threshold itself is glibc's own ceiling for the one it adjusts: a lower one (256 KiB, 8 or
// 16 MiB) mapped each copy of a 20,000-order list afresh, and faulting in its pages cost the
// live road twice its push-to-shown time at the 99th percentile, for no less memory held.
constexpr int kMapThreshold = 32 * 1024 * 1024;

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
