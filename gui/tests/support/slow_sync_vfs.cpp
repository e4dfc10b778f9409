/*
 * Registers a second VFS with SQLite that passes file operations on to the default one and sleeps
 * before each sync. SQLite allocates one block per open file: its front holds the wrapper's method
 * table, the rest is the real VFS's own file, which the forwarding functions find with real_of. A
 * SlowSyncVfs sets the shared delay and makes the wrapper the default; its destructor reverses
 * both. The delay and the sync count are process-wide atomics, since syncs may come from several
 * threads at once.
 */
#include "support/slow_sync_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::test {
namespace {

std::atomic<long long> sync_delay_ms{0};
std::atomic<std::size_t> sync_count{0};

// A file of the wrapper: its own methods first, then the real VFS's file.
struct SlowFile {
    sqlite3_file base;
    // The real file begins right behind this struct: with 8-byte pointers SlowFile takes 8 bytes,
    // so the real file lies at byte 8 of the block.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<SlowFile*>(file)->real();
}

int slow_close(sqlite3_file* f) {
    return real_of(f)->pMethods->xClose(real_of(f));
}
int slow_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xRead(real_of(f), buffer, amount, offset);
}
int slow_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xWrite(real_of(f), buffer, amount, offset);
}
int slow_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int slow_sync(sqlite3_file* f, int flags) {
    // Counted before the wait, so syncs() includes one that still sleeps or that fails afterwards.
    // The sleep runs inside SQLite's call, so file locks the connection holds at that point stay
    // held through it.
    ++sync_count;
    std::this_thread::sleep_for(std::chrono::milliseconds(sync_delay_ms.load()));
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int slow_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int slow_lock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int slow_unlock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int slow_check_reserved_lock(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int slow_file_control(sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int slow_sector_size(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int slow_device_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int slow_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int slow_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void slow_shm_barrier(sqlite3_file* f) {
    real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int slow_shm_unmap(sqlite3_file* f, int delete_flag) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}
int slow_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
int slow_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
}

// The unix VFS's files speak version 3 of the methods.
const sqlite3_io_methods slow_methods = {
    3,
    slow_close,
    slow_read,
    slow_write,
    slow_truncate,
    slow_sync,
    slow_file_size,
    slow_lock,
    slow_unlock,
    slow_check_reserved_lock,
    slow_file_control,
    slow_sector_size,
    slow_device_characteristics,
    slow_shm_map,
    slow_shm_lock,
    slow_shm_barrier,
    slow_shm_unmap,
    slow_fetch,
    slow_unfetch,
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs slow_vfs{};

int slow_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* slow = reinterpret_cast<SlowFile*>(file);
    // SQLite calls xClose only on a file whose methods are set, so null here keeps a failed open
    // from being closed through the wrapper.
    slow->base.pMethods = nullptr;
    const int opened = real_vfs->xOpen(real_vfs, name, slow->real(), flags, out_flags);
    if (opened == SQLITE_OK && slow->real()->pMethods != nullptr) {
        slow->base.pMethods = &slow_methods;
    }
    return opened;
}

// Everything but opening goes to the real VFS as it is.
sqlite3_vfs* wrapper() {
    static std::once_flag made;
    // Done once because sqlite3_vfs_find(nullptr) answers the current default: a lookup while the
    // wrapper is the default would make real_vfs the wrapper itself, and slow_open would call
    // itself.
    std::call_once(made, [] {
        sqlite3_initialize();
        real_vfs = sqlite3_vfs_find(nullptr);
        slow_vfs = *real_vfs;
        // Room for both parts of the block; with the real VFS's size alone its file would run past
        // the end by sizeof(SlowFile).
        slow_vfs.szOsFile = static_cast<int>(sizeof(SlowFile)) + real_vfs->szOsFile;
        slow_vfs.zName = "velmora-test-slow-sync";
        slow_vfs.pNext = nullptr;
        slow_vfs.xOpen = slow_open;
        // Past version 2 the VFS has system-call hooks the wrapper does not forward.
        slow_vfs.iVersion = std::min(real_vfs->iVersion, 2);
        sqlite3_vfs_register(&slow_vfs, 0);
    });
    return &slow_vfs;
}

}  // namespace

SlowSyncVfs::SlowSyncVfs(std::chrono::milliseconds delay) {
    sqlite3_vfs* slow = wrapper();
    // Set before the wrapper becomes the default, so a connection opened from then on meets the
    // delay at its first sync.
    sync_delay_ms = delay.count();
    sqlite3_vfs_register(slow, 1);
}

SlowSyncVfs::~SlowSyncVfs() {
    sync_delay_ms = 0;
    sqlite3_vfs_register(real_vfs, 1);
}

std::size_t SlowSyncVfs::syncs() {
    return sync_count.load();
}

}  // namespace velmora::test
