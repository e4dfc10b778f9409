// Test helper: the disk of a slow machine for SQLite. Wraps the default VFS so that every file
// sync (fsync, fdatasync) waits `delay` before it is made, and is the default VFS while it lives,
// so every connection opened meanwhile goes through it; reads and writes are left as they are.
// Connections opened through it stay valid after it is gone (the wrapper is never unregistered).
#pragma once

#include <chrono>
#include <cstddef>

namespace velmora::test {

class SlowSyncVfs {
  public:
    explicit SlowSyncVfs(std::chrono::milliseconds delay);
    ~SlowSyncVfs();  // the default VFS is the real one again; syncs are no longer delayed
    SlowSyncVfs(const SlowSyncVfs&) = delete;
    SlowSyncVfs& operator=(const SlowSyncVfs&) = delete;

    // Syncs made through the wrapper so far, in this process.
    static std::size_t syncs();
};

}  // namespace velmora::test
