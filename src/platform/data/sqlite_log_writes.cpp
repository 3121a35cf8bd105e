#include "platform/data/sqlite_log_writes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace zelvantas::data {
namespace {

constexpr const char* kVfsName = "zelvantas-log";
// The header SQLite writes before each page of the log.
constexpr int kFrameHeader = 24;
// Frames held before they are written whatever comes next: with one more frame of the largest
// page (64 KiB) they stay below the 128 KiB that SQLite's file layer writes at a time.
constexpr std::size_t kMaxHeld = 60 * 1024;
// The log's write lock among SQLite's shared-memory locks of a database.
constexpr int kWriteLock = 0;

sqlite3_vfs* system_vfs = nullptr;

struct LogFile;

// A database file; its connection's log, while that is open.
struct DatabaseFile {
    sqlite3_file base;
    LogFile* log = nullptr;
};

// A log file and the database file of its connection (none: written through).
struct LogFile {
    sqlite3_file base;
    DatabaseFile* database = nullptr;
    // Frames written one behind the other since the last write to the system: headers and pages,
    // from `offset` on.
    std::vector<unsigned char> pending;
    sqlite3_int64 offset = 0;
    // The last thing held is a frame header whose page has not come yet; it closes a commit.
    bool awaiting_page = false;
    bool commit = false;
};

// The system's file lies behind ours, in the memory SQLite gave for both.
constexpr std::size_t kOurs =
    (std::max(sizeof(DatabaseFile), sizeof(LogFile)) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

sqlite3_file* real_behind(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kOurs);
}
template <typename Ours>
sqlite3_file* real_of(Ours* ours) {
    return real_behind(&ours->base);
}

DatabaseFile* database_of(sqlite3_file* file) { return reinterpret_cast<DatabaseFile*>(file); }
LogFile* log_of(sqlite3_file* file) { return reinterpret_cast<LogFile*>(file); }
const sqlite3_io_methods& real_methods(sqlite3_file* real) { return *real->pMethods; }

void drop(LogFile* f) {
    f->pending.clear();
    f->awaiting_page = f->commit = false;
}

// Hands the frames held to the system in one write.
int flush(LogFile* f) {
    if (f->pending.empty()) return SQLITE_OK;
    const int rc = real_methods(real_of(f)).xWrite(real_of(f), f->pending.data(), int(f->pending.size()), f->offset);
    drop(f);
    return rc;
}

bool continues(const LogFile* f, sqlite3_int64 offset) {
    return f->pending.empty() || offset == f->offset + sqlite3_int64(f->pending.size());
}

// A frame is a header and its page, each a write of its own. The frames of a transaction are held
// until the frame that closes it (its header names the size of the database after the commit) has
// its page; a long transaction goes out every kMaxHeld bytes. Anything else is written through,
// after what is held.
int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    LogFile* f = log_of(file);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool page = f->awaiting_page && continues(f, offset);
    const bool header = f->database && !f->awaiting_page && amount == kFrameHeader && continues(f, offset);
    if (!page && !header) {
        if (const int rc = flush(f); rc != SQLITE_OK) return rc;
        return real_methods(real_of(f)).xWrite(real_of(f), data, amount, offset);
    }
    try {
        if (f->pending.empty()) f->offset = offset;
        f->pending.insert(f->pending.end(), bytes, bytes + amount);
    } catch (const std::bad_alloc&) {
        return SQLITE_IOERR_NOMEM;
    }
    if (header) {
        f->awaiting_page = true;
        f->commit = bytes[4] | bytes[5] | bytes[6] | bytes[7];
        return SQLITE_OK;
    }
    f->awaiting_page = false;
    if (f->commit || f->pending.size() >= kMaxHeld) return flush(f);
    return SQLITE_OK;
}

// What a closing log still holds is from a transaction that did not commit.
int log_close(sqlite3_file* file) {
    LogFile* f = log_of(file);
    if (f->database) f->database->log = nullptr;
    const int rc = real_methods(real_of(f)).xClose(real_of(f));
    f->~LogFile();
    return rc;
}

// A method of the system's file behind ours: passed on as it is (`system`), or once a log wrote
// what it holds (`after_flush`).
template <auto Method>
struct Pass;
template <typename Result, typename... Args, Result (*sqlite3_io_methods::*Method)(sqlite3_file*, Args...)>
struct Pass<Method> {
    static Result system(sqlite3_file* file, Args... args) {
        sqlite3_file* real = real_behind(file);
        return (real_methods(real).*Method)(real, args...);
    }
    static Result after_flush(sqlite3_file* file, Args... args) {
        if (const int rc = flush(log_of(file)); rc != SQLITE_OK) return rc;
        return system(file, args...);
    }
};

// The log file has no shared memory and no memory mapping of its own (version 1 of the methods).
const sqlite3_io_methods kLogMethods = {
    .iVersion = 1,
    .xClose = log_close,
    .xRead = Pass<&sqlite3_io_methods::xRead>::after_flush,
    .xWrite = log_write,
    .xTruncate = Pass<&sqlite3_io_methods::xTruncate>::after_flush,
    .xSync = Pass<&sqlite3_io_methods::xSync>::after_flush,
    .xFileSize = Pass<&sqlite3_io_methods::xFileSize>::after_flush,
    .xLock = Pass<&sqlite3_io_methods::xLock>::after_flush,
    .xUnlock = Pass<&sqlite3_io_methods::xUnlock>::after_flush,
    .xCheckReservedLock = Pass<&sqlite3_io_methods::xCheckReservedLock>::after_flush,
    .xFileControl = Pass<&sqlite3_io_methods::xFileControl>::after_flush,
    .xSectorSize = Pass<&sqlite3_io_methods::xSectorSize>::system,
    .xDeviceCharacteristics = Pass<&sqlite3_io_methods::xDeviceCharacteristics>::system,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

// The database file is the system's, but for the log's write lock: letting it go drops the frames
// its log still holds.
int database_close(sqlite3_file* file) {
    DatabaseFile* f = database_of(file);
    if (f->log) {
        drop(f->log);
        f->log->database = nullptr;
    }
    const int rc = real_methods(real_of(f)).xClose(real_of(f));
    f->~DatabaseFile();
    return rc;
}
int database_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    DatabaseFile* f = database_of(file);
    if (f->log && (flags & SQLITE_SHM_UNLOCK) && offset <= kWriteLock && kWriteLock < offset + n) drop(f->log);
    return real_methods(real_of(f)).xShmLock(real_of(f), offset, n, flags);
}

const sqlite3_io_methods kDatabaseMethods = {
    .iVersion = 3,
    .xClose = database_close,
    .xRead = Pass<&sqlite3_io_methods::xRead>::system,
    .xWrite = Pass<&sqlite3_io_methods::xWrite>::system,
    .xTruncate = Pass<&sqlite3_io_methods::xTruncate>::system,
    .xSync = Pass<&sqlite3_io_methods::xSync>::system,
    .xFileSize = Pass<&sqlite3_io_methods::xFileSize>::system,
    .xLock = Pass<&sqlite3_io_methods::xLock>::system,
    .xUnlock = Pass<&sqlite3_io_methods::xUnlock>::system,
    .xCheckReservedLock = Pass<&sqlite3_io_methods::xCheckReservedLock>::system,
    .xFileControl = Pass<&sqlite3_io_methods::xFileControl>::system,
    .xSectorSize = Pass<&sqlite3_io_methods::xSectorSize>::system,
    .xDeviceCharacteristics = Pass<&sqlite3_io_methods::xDeviceCharacteristics>::system,
    .xShmMap = Pass<&sqlite3_io_methods::xShmMap>::system,
    .xShmLock = database_shm_lock,
    .xShmBarrier = Pass<&sqlite3_io_methods::xShmBarrier>::system,
    .xShmUnmap = Pass<&sqlite3_io_methods::xShmUnmap>::system,
    .xFetch = Pass<&sqlite3_io_methods::xFetch>::system,
    .xUnfetch = Pass<&sqlite3_io_methods::xUnfetch>::system,
};

// Opens the system's file behind ours, which `methods` serves once `link` took it (a file that
// `link` refuses is opened again as the system's alone).
template <typename Ours, typename Link>
int open_behind(sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags,
                const sqlite3_io_methods* methods, Link link) {
    Ours* ours = new (file) Ours;
    ours->base.pMethods = nullptr;  // until the system's file is open: SQLite closes nothing that failed
    sqlite3_file* real = real_of(ours);
    real->pMethods = nullptr;
    const int rc = system_vfs->xOpen(system_vfs, name, real, flags, out_flags);
    const bool taken = rc == SQLITE_OK && link(*ours);
    if (!taken) {
        if (real->pMethods) real->pMethods->xClose(real);
        ours->~Ours();
        return rc == SQLITE_OK ? system_vfs->xOpen(system_vfs, name, file, flags, out_flags) : rc;
    }
    ours->base.pMethods = methods;
    return SQLITE_OK;
}

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    // Shared memory (version 2) and memory mapping (version 3) are passed on to the system's
    // database file when it has both.
    if (flags & SQLITE_OPEN_MAIN_DB)
        return open_behind<DatabaseFile>(name, file, flags, out_flags, &kDatabaseMethods,
                                         [](DatabaseFile& database) { return real_of(&database)->pMethods->iVersion >= 3; });
    if (flags & SQLITE_OPEN_WAL)
        return open_behind<LogFile>(name, file, flags, out_flags, &kLogMethods, [name](LogFile& log) {
            sqlite3_file* database = sqlite3_database_file_object(name);
            if (database && database->pMethods == &kDatabaseMethods) {
                log.database = database_of(database);
                log.database->log = &log;
            }
            return true;
        });
    return system_vfs->xOpen(system_vfs, name, file, flags, out_flags);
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

const char* sqlite_log_writes_vfs() {
    static const char* const name = [] {
        system_vfs = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = int(kOurs) + system_vfs->szOsFile;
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
