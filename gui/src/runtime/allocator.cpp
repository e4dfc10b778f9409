#include "runtime/allocator.hpp"

#include <malloc.h>

namespace velmora::gui::runtime {

namespace {
// glibc's own starting value; setting it, whatever the value, stops the threshold from rising.
constexpr int kMapBlocksFrom = 128 * 1024;
}  // namespace

void return_large_blocks_to_the_system() {
    (void)mallopt(M_MMAP_THRESHOLD, kMapBlocksFrom);
}

}  // namespace velmora::gui::runtime
