#pragma once
// A test's own SQLite file layer: the system's, made the default for the connections opened while
// it lives, with some methods of the files it opens changed, to see what SQLite asks of the disk (a
// lock taken, a page written) or to make the disk fail. One lives at a time.
//
//   static int refuse(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_IOERR_WRITE; }
//   const SqliteFileLayer disk("refusing-writes", {{SQLITE_OPEN_MAIN_DB, [](sqlite3_io_methods& m) {
//                                                       m.xWrite = &refuse; }}});
//
// A changed method passes on to SqliteFileLayer::system(kind), the system's methods of that kind.
#include <sqlite3.h>

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/data/sqlite_session.hpp"

namespace zelvantas::data {

class SqliteFileLayer {
public:
    // For each kind of file (SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_WAL, ...), what to change in the
    // system's methods of the files of that kind.
    using Changes = std::map<int, std::function<void(sqlite3_io_methods&)>>;

    SqliteFileLayer(const char* name, const Changes& changes) {
        configure_sqlite_once();  // before anything starts the library
        kinds_.clear();
        for (const auto& [kind, change] : changes) kinds_[kind].change = change;
        system_ = sqlite3_vfs_find(nullptr);
        layer_ = *system_;
        layer_.zName = name;
        layer_.xOpen = &open;
        sqlite3_vfs_register(&layer_, 1);
    }
    ~SqliteFileLayer() {
        sqlite3_vfs_unregister(&layer_);
        sqlite3_vfs_register(system_, 1);
    }
    SqliteFileLayer(const SqliteFileLayer&) = delete;
    SqliteFileLayer& operator=(const SqliteFileLayer&) = delete;

    // The system's methods of the files of `kind`, known once one such file was opened.
    static const sqlite3_io_methods& system(int kind) { return *kinds_.at(kind).system; }

private:
    struct Kind {
        std::function<void(sqlite3_io_methods&)> change;
        const sqlite3_io_methods* system = nullptr;
        sqlite3_io_methods changed{};
    };

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
        const int rc = system_->xOpen(system_, name, file, flags, out);
        if (rc != SQLITE_OK || !file->pMethods) return rc;
        for (auto& [kind, methods] : kinds_) {
            if (!(flags & kind)) continue;
            {
                const std::lock_guard lock(mutex_);
                if (!methods.system) {
                    methods.system = file->pMethods;
                    methods.changed = *file->pMethods;
                    methods.change(methods.changed);
                }
            }
            file->pMethods = &methods.changed;
            break;
        }
        return rc;
    }

    static inline sqlite3_vfs* system_ = nullptr;
    static inline sqlite3_vfs layer_{};
    // Made by the constructor; only the methods are filled in after, as the first file of each
    // kind opens.
    static inline std::map<int, Kind> kinds_;
    static inline std::mutex mutex_;
};

}  // namespace zelvantas::data
