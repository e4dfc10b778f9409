/*
 * Reads the parent of each process under /proc into one map, walks that map down from a root, and
 * sums the memory figures of the pids it is given. The tree is a snapshot: processes may start or
 * end while it is taken or before their memory is read. A stat or smaps_rollup file that cannot be
 * opened contributes nothing.
 */
#include "process_tree.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace velmora::bench {
namespace {

// The parent of `pid` from /proc/<pid>/stat, whose second field (the name, in parentheses) may
// hold spaces and parentheses itself: the fields after the last ")" are read.
std::optional<pid_t> parent_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // For "12 (a) b) S 7 1" the rest is " S 7 1", which gives state "S" and parent 7.
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) {
        return std::nullopt;
    }
    return parent;
}

std::multimap<pid_t, pid_t> children_by_parent() {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        // The parse stops at the first non-digit, so the end is checked too: "self" fails
        // outright, while "12ab" would otherwise pass as 12.
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size()) {
            continue;
        }
        if (const auto parent = parent_of(name)) {
            children.emplace(*parent, pid);
        }
    }
    return children;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    const auto children = children_by_parent();
    std::vector<pid_t> tree{root};
    // The vector is both result and queue: with 1 the parent of 2 and 3, and 2 of 4, it grows to
    // 1, 2, 3, 4. An index is used because push_back may invalidate iterators.
    for (std::size_t at = 0; at < tree.size(); ++at) {
        const auto [first, last] = children.equal_range(tree[at]);
        for (auto child = first; child != last; ++child) {
            tree.push_back(child->second);
        }
    }
    return tree;
}

Memory memory_of(const std::vector<pid_t>& pids) {
    Memory total;
    for (const pid_t pid : pids) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        while (rollup >> key) {
            std::uint64_t kib = 0;
            if (key == "Pss:" && rollup >> kib) {
                total.pss_kib += kib;
            } else if (key == "Pss_Anon:" && rollup >> kib) {
                total.anonymous_pss_kib += kib;
            }
            // Drops the unit after a number, or the whole remainder of a line with another key, so
            // the next word read is again a key.
            rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
    }
    return total;
}

}  // namespace velmora::bench
