// The processes of one start-up run as the kernel shows them under /proc: a process and every
// descendant (WebKit's web and network processes, and whatever sandbox helpers sit between).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace velmora::bench {

// `root` and all its living descendants, root first.
std::vector<pid_t> process_tree(pid_t root);

// The summed proportional set size of `pids` in KiB, from each one's smaps_rollup; a process
// that ended meanwhile adds nothing.
std::uint64_t pss_kib(const std::vector<pid_t>& pids);

}  // namespace velmora::bench
