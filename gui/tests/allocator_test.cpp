// The allocator as the application's main sets it up: a block of a list's size is mapped on its
// own, and so handed back when freed, also after larger blocks were freed.
#include "allocator.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>

namespace velmora::gui {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Whether a block of `size` is mapped on its own: the allocator's count of mapped bytes grows by
// it while the block is held.
bool mapped_on_its_own(std::size_t size) {
    const std::size_t before = mallinfo2().hblkhd;
    void* volatile block = std::malloc(size);
    const bool mapped = mallinfo2().hblkhd >= before + size;
    std::free(block);
    return mapped;
}

TEST(Allocator, ABlockOfAListsSizeIsHandedBackAlsoAfterLargerOnesWereFreed) {
    // Larger than glibc ever keeps in its arenas: mapped wherever its malloc is the one used.
    if (!mapped_on_its_own(64 * kMiB)) {
        GTEST_SKIP() << "the heap is not glibc's here";
    }
    tune_allocator();
    // A pushed list's worth freed, as each one is once the state has taken the next.
    (void)mapped_on_its_own(24 * kMiB);
    EXPECT_TRUE(mapped_on_its_own(1 * kMiB));
}

}  // namespace
}  // namespace velmora::gui
