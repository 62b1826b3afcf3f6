/*
 * Wraps the process's default SQLite VFS in one named dbc_slow that forwards every file operation
 * unchanged, except reads. A read of exactly one 4096-byte page at offset 8192 or later is counted
 * and delayed by one millisecond. register_slow_vfs copies the default VFS, swaps in slow_open and
 * enlarges szOsFile, so that each SlowFile header is followed directly by the default VFS's own
 * file object. slow_open points real at that trailing space and opens it through the default VFS,
 * and every other method reaches the default VFS through real(). The atomic read counter is shared
 * by all files and threads.
 */
#include "slow_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace dbc::test {

namespace {

// Reads are matched on this exact size. In a database with another page size no read has this
// amount, so nothing is counted or delayed.
constexpr sqlite3_int64 k_page_size = 4096;

// Atomic, so reads on any thread can bump it without a lock.
std::atomic<std::uint64_t> g_table_reads{0};
sqlite3_vfs g_vfs;
// g_base is the default VFS captured at registration, and every forwarded call ends up there. It
// stays null until register_slow_vfs has run.
sqlite3_vfs* g_base = nullptr;

// base must stay the first member. SQLite hands over a pointer to the start of the szOsFile block,
// and real() reinterprets that pointer as a SlowFile.
struct SlowFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<SlowFile*>(file)->real;
}

int slow_close(sqlite3_file* f) {
    int const rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
int slow_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    // Offsets 0 and 4096 are pages 1 and 2, so page 3 is the first page delayed. Example: amount
    // 4096 at offset 8192 is counted and slept, while the same amount at offset 4096 is only
    // forwarded.
    if (amount == k_page_size && offset >= 2 * k_page_size) {
        ++g_table_reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int slow_write(sqlite3_file* f, void const* buffer, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int slow_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int slow_sync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
int slow_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int slow_lock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int slow_unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int slow_check_reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int slow_file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int slow_sector_size(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int slow_device(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: no shared memory, so no WAL through this VFS, which the tests do not need.
sqlite3_io_methods const g_methods = {
    1,
    slow_close,
    slow_read,
    slow_write,
    slow_truncate,
    slow_sync,
    slow_file_size,
    slow_lock,
    slow_unlock,
    slow_check_reserved,
    slow_file_control,
    slow_sector_size,
    slow_device,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int slow_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* slow = reinterpret_cast<SlowFile*>(file);
    // slow + 1 is the first byte after the SlowFile header, inside the szOsFile bytes that SQLite
    // allocated for this file.
    slow->real = reinterpret_cast<sqlite3_file*>(slow + 1);
    // The space is zeroed, so real->pMethods reads null if the base open fails before setting it.
    // slow_open then copies that null into base.pMethods.
    std::memset(slow->real, 0, static_cast<std::size_t>(g_base->szOsFile));
    int const rc = g_base->xOpen(g_base, name, slow->real, flags, out_flags);
    // SQLite calls xClose only when pMethods is set.
    slow->base.pMethods = slow->real->pMethods ? &g_methods : nullptr;
    return rc;
}

} // namespace

void register_slow_vfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        g_vfs = *g_base;
        // With version 1, SQLite uses only the version-1 entry points, and all of them come from
        // the base copy except xOpen.
        g_vfs.iVersion = 1;
        g_vfs.zName = "dbc_slow";
        // Each file needs room for the wrapper header plus the base file object placed right
        // behind it.
        g_vfs.szOsFile = static_cast<int>(sizeof(SlowFile)) + g_base->szOsFile;
        g_vfs.xOpen = slow_open;
        // The 0 means the VFS is not made the default, so only opens that name dbc_slow go through
        // it.
        sqlite3_vfs_register(&g_vfs, 0);
    });
}

std::uint64_t slow_vfs_table_reads() {
    return g_table_reads.load();
}

} // namespace dbc::test
