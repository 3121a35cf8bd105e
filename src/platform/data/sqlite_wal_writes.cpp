#include "platform/data/sqlite_wal_writes.hpp"

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <vector>

namespace zelvantas::data {
namespace {

constexpr const char* kVfsName = "zelvantas-wal";
// The header SQLite writes before each page of the log.
constexpr int kFrameHeader = 24;
// Frames held before they are written whatever comes next: with one more frame of the largest
// page (64 KiB) they stay below the 128 KiB that SQLite's file layer writes at a time.
constexpr std::size_t kMaxHeld = 60 * 1024;

sqlite3_vfs* system_vfs = nullptr;

// A log file: the system's file lies right behind this object, in the memory SQLite gave for both.
struct LogFile {
    sqlite3_file base;
    sqlite3_file* real;
    // Frames written one behind the other since the last write to the system: headers and pages,
    // from `offset` on.
    std::vector<unsigned char> pending;
    sqlite3_int64 offset = 0;
    // The last thing held is a frame header whose page has not come yet; it closes a commit.
    bool awaiting_page = false;
    bool commit = false;
};

LogFile* log_of(sqlite3_file* file) { return reinterpret_cast<LogFile*>(file); }

// Hands the frames held to the system in one write.
int flush(LogFile* f) {
    if (f->pending.empty()) return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->pending.data(), int(f->pending.size()), f->offset);
    f->pending.clear();
    f->awaiting_page = f->commit = false;
    return rc;
}

bool continues(const LogFile* f, sqlite3_int64 offset) {
    return f->pending.empty() || offset == f->offset + sqlite3_int64(f->pending.size());
}

// A frame is a header and its page, each a write of its own. The frames of a transaction are held
// until the frame that closes it (its header names the size of the database after the commit) has
// its page, so that the whole commit goes to the system in one write before SQLite marks it in the
// shared index; a long transaction goes out every kMaxHeld bytes.
int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    LogFile* f = log_of(file);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool page = f->awaiting_page && continues(f, offset);
    const bool header = !f->awaiting_page && amount == kFrameHeader && continues(f, offset);
    if (!page && !header) {
        if (const int rc = flush(f); rc != SQLITE_OK) return rc;
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    if (f->pending.empty()) f->offset = offset;
    f->pending.insert(f->pending.end(), bytes, bytes + amount);
    if (header) {
        f->awaiting_page = true;
        f->commit = bytes[4] | bytes[5] | bytes[6] | bytes[7];
        return SQLITE_OK;
    }
    f->awaiting_page = false;
    if (f->commit || f->pending.size() >= kMaxHeld) return flush(f);
    return SQLITE_OK;
}

int log_close(sqlite3_file* file) {
    LogFile* f = log_of(file);
    const int released = flush(f);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->~LogFile();
    return released != SQLITE_OK ? released : rc;
}

// Every other method: the held frames first, then the system's own.
template <auto Method, typename... Args>
int forward(sqlite3_file* file, Args... args) {
    LogFile* f = log_of(file);
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    return (f->real->pMethods->*Method)(f->real, args...);
}

int log_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    return forward<&sqlite3_io_methods::xRead>(file, data, amount, offset);
}
int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
    return forward<&sqlite3_io_methods::xTruncate>(file, size);
}
int log_sync(sqlite3_file* file, int flags) { return forward<&sqlite3_io_methods::xSync>(file, flags); }
int log_size(sqlite3_file* file, sqlite3_int64* size) { return forward<&sqlite3_io_methods::xFileSize>(file, size); }
int log_lock(sqlite3_file* file, int level) { return forward<&sqlite3_io_methods::xLock>(file, level); }
int log_unlock(sqlite3_file* file, int level) { return forward<&sqlite3_io_methods::xUnlock>(file, level); }
int log_reserved(sqlite3_file* file, int* out) {
    return forward<&sqlite3_io_methods::xCheckReservedLock>(file, out);
}
int log_control(sqlite3_file* file, int op, void* arg) {
    return forward<&sqlite3_io_methods::xFileControl>(file, op, arg);
}
int log_sector(sqlite3_file* file) { return log_of(file)->real->pMethods->xSectorSize(log_of(file)->real); }
int log_characteristics(sqlite3_file* file) {
    return log_of(file)->real->pMethods->xDeviceCharacteristics(log_of(file)->real);
}

// The log file has no shared memory and no memory mapping of its own (version 1 of the methods).
const sqlite3_io_methods kLogMethods = {
    .iVersion = 1,
    .xClose = log_close,
    .xRead = log_read,
    .xWrite = log_write,
    .xTruncate = log_truncate,
    .xSync = log_sync,
    .xFileSize = log_size,
    .xLock = log_lock,
    .xUnlock = log_unlock,
    .xCheckReservedLock = log_reserved,
    .xFileControl = log_control,
    .xSectorSize = log_sector,
    .xDeviceCharacteristics = log_characteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    if (!(flags & SQLITE_OPEN_WAL)) return system_vfs->xOpen(system_vfs, name, file, flags, out_flags);
    auto* f = new (file) LogFile;
    f->base.pMethods = nullptr;  // until the system's file is open: SQLite closes nothing that failed
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(LogFile));
    f->real->pMethods = nullptr;
    const int rc = system_vfs->xOpen(system_vfs, name, f->real, flags, out_flags);
    if (rc != SQLITE_OK) {
        if (f->real->pMethods) f->real->pMethods->xClose(f->real);
        f->~LogFile();
        return rc;
    }
    f->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

// The rest of the layer is the system's.
int remove_file(sqlite3_vfs*, const char* name, int sync) { return system_vfs->xDelete(system_vfs, name, sync); }
int access_file(sqlite3_vfs*, const char* name, int flags, int* out) {
    return system_vfs->xAccess(system_vfs, name, flags, out);
}
int full_name(sqlite3_vfs*, const char* name, int size, char* out) {
    return system_vfs->xFullPathname(system_vfs, name, size, out);
}
int randomness(sqlite3_vfs*, int size, char* out) { return system_vfs->xRandomness(system_vfs, size, out); }
int sleep_for(sqlite3_vfs*, int microseconds) { return system_vfs->xSleep(system_vfs, microseconds); }
int current_time(sqlite3_vfs*, double* out) { return system_vfs->xCurrentTime(system_vfs, out); }
int last_error(sqlite3_vfs*, int size, char* out) { return system_vfs->xGetLastError(system_vfs, size, out); }
int current_time_ms(sqlite3_vfs*, sqlite3_int64* out) { return system_vfs->xCurrentTimeInt64(system_vfs, out); }
void* open_library(sqlite3_vfs*, const char* name) { return system_vfs->xDlOpen(system_vfs, name); }
void library_error(sqlite3_vfs*, int size, char* out) { system_vfs->xDlError(system_vfs, size, out); }
void (*library_symbol(sqlite3_vfs*, void* library, const char* name))(void) {
    return system_vfs->xDlSym(system_vfs, library, name);
}
void close_library(sqlite3_vfs*, void* library) { system_vfs->xDlClose(system_vfs, library); }

}  // namespace

const char* sqlite_wal_writes_vfs() {
    static const char* const name = [] {
        system_vfs = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(LogFile)) + system_vfs->szOsFile;
        vfs.mxPathname = system_vfs->mxPathname;
        vfs.zName = kVfsName;
        vfs.xOpen = open_file;
        vfs.xDelete = remove_file;
        vfs.xAccess = access_file;
        vfs.xFullPathname = full_name;
        vfs.xDlOpen = open_library;
        vfs.xDlError = library_error;
        vfs.xDlSym = library_symbol;
        vfs.xDlClose = close_library;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleep_for;
        vfs.xCurrentTime = current_time;
        vfs.xGetLastError = last_error;
        vfs.xCurrentTimeInt64 = current_time_ms;
        sqlite3_vfs_register(&vfs, 0);
        return kVfsName;
    }();
    return name;
}

}  // namespace zelvantas::data
