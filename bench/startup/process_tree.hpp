// The processes of one start-up run as the kernel shows them under /proc: a process and every
// descendant (WebKit's web and network processes, and whatever sandbox helpers sit between).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace velmora::bench {

// `root` and all its living descendants, root first.
std::vector<pid_t> process_tree(pid_t root);

struct Memory {
    std::uint64_t pss_kib = 0;
    // The anonymous part alone: what the processes allocated themselves. The rest, the shares of
    // mapped files, moves with whatever else on the machine maps the same libraries and fonts.
    std::uint64_t anonymous_pss_kib = 0;
};

// The summed proportional set size of `pids`, from each one's smaps_rollup; a process that
// ended meanwhile adds nothing.
Memory memory_of(const std::vector<pid_t>& pids);

}  // namespace velmora::bench
