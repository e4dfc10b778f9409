// The allocator as the application's main sets it up: what a burst of lists used goes back once
// they are freed.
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

TEST(Allocator, WhatABurstOfListsUsedGoesBackOnceTheyAreFreed) {
    // Larger than glibc ever keeps in its arenas: mapped wherever its malloc is the one used.
    if (!mapped_on_its_own(64 * kMiB)) {
        GTEST_SKIP() << "the heap is not glibc's here";
    }
    tune_allocator();
    // Two pushed lists' worth, each freed once the state has taken the next. Left to itself,
    // glibc maps the first, then raises its thresholds past it and keeps the second's room.
    for (int list = 0; list < 2; ++list) {
        void* volatile block = std::malloc(24 * kMiB);
        std::free(block);
    }
    EXPECT_LT(mallinfo2().fordblks, 4 * kMiB);
}

}  // namespace
}  // namespace velmora::gui
