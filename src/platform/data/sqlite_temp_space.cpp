/*
 * Puts a file layer over SQLite's default one that charges the bytes of temporary files to a
 * budget and refuses growth past it. A TempSpace installs its budget as the thread's current one;
 * open() attaches that budget to each temporary file opened meanwhile, and from then on writes
 * reserve bytes while truncating and closing give them back. Files share ownership of the budget,
 * so they go on counting after the TempSpace has ended.
 */
#include "platform/data/sqlite_temp_space.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <new>
#include <utility>

namespace zelvantas::data {
namespace {

thread_local std::shared_ptr<TempSpace::Bytes> current_space;

sqlite3_vfs* system_layer = nullptr;

// A temporary file: its bytes' space and how many bytes it holds. The system's file lies behind it,
// in the memory SQLite gave for both.
struct TempFile {
    sqlite3_file base;
    std::shared_ptr<TempSpace::Bytes> space;
    sqlite3_int64 size = 0;
};

// Rounded up so that the system's file behind ours starts at an aligned address: a TempFile of 40
// bytes with an alignment of 16 gives 55 / 16 * 16 = 48.
constexpr std::size_t kOurs =
    (sizeof(TempFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

TempFile* temp_of(sqlite3_file* file) { return reinterpret_cast<TempFile*>(file); }
sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kOurs); }
const sqlite3_io_methods& real_methods(sqlite3_file* file) { return *real_of(file)->pMethods; }

// The file holds `size` bytes from now on; false (nothing changed) when its space cannot take them.
bool resize(TempFile* file, sqlite3_int64 size) {
    TempSpace::Bytes& space = *file->space;
    if (size > file->size) {
        const auto more = std::size_t(size - file->size);
        std::size_t held = space.held;
        do {
            // Comparing with the room left, instead of adding first, cannot overflow: a limit of
            // 100 with 70 held takes 30 more and refuses 31. A failed exchange reloads `held` and
            // tests again, so files growing on several threads cannot pass the limit together.
            if (more > space.limit - std::min(held, space.limit)) {
                space.refused = true;
                return false;
            }
        } while (!space.held.compare_exchange_weak(held, held + more));
    } else {
        space.held -= std::size_t(file->size - size);
    }
    file->size = size;
    return true;
}

int close_temp(sqlite3_file* file) {
    const int rc = real_methods(file).xClose(real_of(file));
    // Shrinking to 0 cannot be refused. It needs the file's space, so it comes before the
    // destructor, which is called by hand because the memory is SQLite's.
    resize(temp_of(file), 0);
    temp_of(file)->~TempFile();
    return rc;
}
int write_temp(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
    TempFile* temp = temp_of(file);
    const sqlite3_int64 end = offset + bytes;
    // Only growth is charged, and before the system's file is touched: with a size of 4096, a
    // write of 4096 bytes at 8192 ends at 12288 and reserves 8192, the gap included.
    if (end > temp->size && !resize(temp, end)) return SQLITE_FULL;
    return real_methods(file).xWrite(real_of(file), data, bytes, offset);
}
int truncate_temp(sqlite3_file* file, sqlite3_int64 size) {
    const int rc = real_methods(file).xTruncate(real_of(file), size);
    if (rc == SQLITE_OK && size < temp_of(file)->size) resize(temp_of(file), size);
    return rc;
}
int read_temp(sqlite3_file* file, void* data, int bytes, sqlite3_int64 offset) {
    return real_methods(file).xRead(real_of(file), data, bytes, offset);
}
int sync_temp(sqlite3_file* file, int flags) { return real_methods(file).xSync(real_of(file), flags); }
int size_of_temp(sqlite3_file* file, sqlite3_int64* size) { return real_methods(file).xFileSize(real_of(file), size); }
int lock_temp(sqlite3_file* file, int lock) { return real_methods(file).xLock(real_of(file), lock); }
int unlock_temp(sqlite3_file* file, int lock) { return real_methods(file).xUnlock(real_of(file), lock); }
int reserved_temp(sqlite3_file* file, int* out) { return real_methods(file).xCheckReservedLock(real_of(file), out); }
int control_temp(sqlite3_file* file, int op, void* argument) {
    return real_methods(file).xFileControl(real_of(file), op, argument);
}
int sector_temp(sqlite3_file* file) { return real_methods(file).xSectorSize(real_of(file)); }
int device_temp(sqlite3_file* file) { return real_methods(file).xDeviceCharacteristics(real_of(file)); }

// Version 1: a temporary file is neither shared nor mapped into memory.
const sqlite3_io_methods temp_methods = {
    1,           close_temp,   read_temp,   write_temp,   truncate_temp, sync_temp,   size_of_temp,
    lock_temp,   unlock_temp,  reserved_temp, control_temp, sector_temp, device_temp,
};

constexpr int kTempFiles =
    SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    if (!(flags & kTempFiles) || !current_space)
        return system_layer->xOpen(system_layer, name, file, flags, out_flags);
    auto* temp = new (file) TempFile{};
    const int rc = system_layer->xOpen(system_layer, name, real_of(file), flags, out_flags);
    if (rc != SQLITE_OK) {
        temp->~TempFile();
        // After a failed open SQLite still calls xClose unless the methods are null.
        file->pMethods = nullptr;
        return rc;
    }
    temp->space = current_space;
    temp->base.pMethods = &temp_methods;
    return SQLITE_OK;
}

}  // namespace

void register_temp_space_layer() {
    static sqlite3_vfs layer = [] {
        system_layer = sqlite3_vfs_find(nullptr);
        sqlite3_vfs ours = *system_layer;
        ours.zName = kTempSpaceLayer;
        // SQLite allocates this much for each file: room for ours and for the system's behind it.
        ours.szOsFile = int(kOurs) + system_layer->szOsFile;
        ours.xOpen = &open;
        ours.pNext = nullptr;
        return ours;
    }();
    static const int registered = sqlite3_vfs_register(&layer, 0);
    (void)registered;
}

// `bytes_` is declared before `outer_`, so it is already set when the exchange copies it into the
// thread's slot.
TempSpace::TempSpace(std::size_t limit)
    : bytes_(std::make_shared<Bytes>(limit)), outer_(std::exchange(current_space, bytes_)) {}

// Spaces nest, so they must end in reverse order, on the thread that made them.
TempSpace::~TempSpace() { current_space = std::move(outer_); }

bool TempSpace::refused() const { return bytes_->refused; }

}  // namespace zelvantas::data
