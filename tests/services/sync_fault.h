#pragma once
// Fault injection under the settings store: an SQLite VFS that wraps the default one and counts
// every sync (xSync: SQLite's fsync/fdatasync of the database, its journal and, inside that call,
// the folder). With `killAfter` = n, the process kills itself (SIGKILL) as soon as the n-th sync
// has returned: the state of a phone that ended the app, or lost power, right after that
// commit point. Install it in a child process (fork) before the store opens a file.

#include <sqlite3.h>

#include <csignal>
#include <cstddef>

namespace SyncFault {

inline int syncs = 0;      // syncs passed on since Install
inline int killAfter = 0;  // 0: never

namespace detail {
struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the wrapped VFS's file, in the same allocation after this header
};
inline sqlite3_vfs* realVfs = nullptr;
inline sqlite3_vfs faultVfs{};
inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
constexpr size_t kHeader = (sizeof(File) + 15) & ~size_t(15);

inline int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
inline int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
inline int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
inline int Sync(sqlite3_file* f, int flags) {
    const int rc = Real(f)->pMethods->xSync(Real(f), flags);
    if (++syncs == killAfter) raise(SIGKILL);
    return rc;
}
inline int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
inline int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
inline int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
inline int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
inline int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
inline int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
inline int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
inline int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
inline void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
inline int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
inline int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return Real(f)->pMethods->xFetch(Real(f), o, n, out); }
inline int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

inline const sqlite3_io_methods kMethods = {
    3,           Close,     Read,   Write,      Truncate, Sync,    FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch,
};

inline int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapper = reinterpret_cast<File*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
    wrapper->real->pMethods = nullptr;
    const int rc = realVfs->xOpen(realVfs, name, wrapper->real, flags, outFlags);
    // SQLite calls xClose exactly when pMethods is set, whatever rc says.
    file->pMethods = wrapper->real->pMethods ? &kMethods : nullptr;
    return rc;
}
}  // namespace detail

// Makes the counting VFS SQLite's default (once per process).
inline void Install() {
    using namespace detail;
    if (realVfs) return;
    realVfs = sqlite3_vfs_find(nullptr);
    faultVfs = *realVfs;
    faultVfs.zName = "syncfault";
    faultVfs.szOsFile = static_cast<int>(kHeader) + realVfs->szOsFile;
    faultVfs.xOpen = Open;
    faultVfs.pNext = nullptr;
    sqlite3_vfs_register(&faultVfs, 1);
}

}  // namespace SyncFault
