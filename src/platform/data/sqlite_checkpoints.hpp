#pragma once
// Checkpoints of the SQLite log, made beside the writer rather than on its commits. The writer's
// connection starts none itself: each time its commits have written kCheckpointPages pages more to
// the log, a thread of its own, on a connection of its own, copies the log into the database file
// and syncs it (a passive checkpoint: it waits for no reader and no writer), while the writer goes
// on with the next group. Counting the pages written, not those the log holds, matters: while
// readers keep the log from starting over it stays past any mark, and a checkpoint after each
// commit would sync the file as often as the log. A commit is durable when its pages are synced in
// the log, as before; a checkpoint cut short by a crash is made again from the log at the next
// opening.
//
// The log stays bounded. Past kMostLogPages (the thread behind, or readers holding old pages) the
// writer checkpoints after its commit itself. When readers (a long report) kept a checkpoint from
// copying the whole log, the thread tries again every kHeldBackRetry; once the readers that held
// it back have ended and the whole log is copied, it truncates the log file when it grew past
// kLogBytesKept (a checkpoint that waits for nobody: when a writer is at work it tries again). And
// whenever the writer starts the log over, SQLite cuts the file back to kLogBytesKept. While
// readers hold more than kHeldLogPages back, the log gate given is closed to new reports and the
// writer checkpoints after each commit itself, as past kMostLogPages: once the reports running
// have ended, its checkpoint copies the whole log and opens the gate, and its next transaction
// starts the log over. With no writer at work, the thread opens it as it starts the log over
// (sqlite_log_gate.hpp). A checkpoint that fails, the thread's or the writer's own, is told to the
// failures given, once until one succeeds again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/data/background_failures.hpp"
#include "platform/data/sqlite_log_gate.hpp"
#include "platform/system/mutex.hpp"

struct sqlite3;

namespace zelvantas::data {

class SqliteCheckpoints {
public:
    static constexpr int kCheckpointPages = 1000;
    static constexpr int kMostLogPages = 8 * kCheckpointPages;
    // The size the log file is cut back to when the writer starts it over (journal_size_limit):
    // what it holds at most while no reader holds it back, kMostLogPages pages of 4 KiB and a
    // commit's more. The writer then writes over the file's own blocks, which the file system
    // need not give it anew (nor, on a disk, note the file's new size at each sync).
    static constexpr long long kLogBytesKept = 40ll << 20;
    // Past this many pages held back by readers, new reports wait (the log gate).
    static constexpr int kHeldLogPages = 2 * kCheckpointPages;
    static constexpr std::chrono::milliseconds kHeldBackRetry{100};

    // Opens its connection on `database` and starts its thread; then watches `writer`, the
    // writer's connection, which must outlive it.
    SqliteCheckpoints(const std::string& database, sqlite3* writer, BackgroundFailures failures = {},
                      std::shared_ptr<SqliteLogGate> gate = nullptr);
    // Stops the thread, after the checkpoint it is making, closes its connection and opens the gate.
    ~SqliteCheckpoints();
    SqliteCheckpoints(const SqliteCheckpoints&) = delete;
    SqliteCheckpoints& operator=(const SqliteCheckpoints&) = delete;

private:
    // SQLite's hook after each commit of the writer, with the pages the log holds.
    static int committed(void* self, sqlite3* writer, const char* database, int log_pages);
    void run();
    // One checkpoint; `held_back`: the last one could not copy the whole log. True while the log
    // waits for readers to end, or for its truncation.
    bool checkpoint(bool held_back);
    // A passive checkpoint on `connection` (the thread's own, or the writer's after its commit): the
    // pages of the log it left uncopied, or nothing when another checkpoint was running or it failed
    // (told to `failures_`).
    std::optional<int> copy_log(sqlite3* connection, const char* database);
    // Starts the log, copied whole, over, unless a reader or writer uses it now: truncates the log
    // file when it is larger than kLogBytesKept, and opens the gate while it is closed; true when
    // done or not needed.
    bool start_over();
    // Tells `failures_` of the checkpoint or truncation that ended with `rc` on `connection`, unless
    // the last one of its kind (`failing`) failed too; true when it succeeded.
    bool told(int rc, sqlite3* connection, const char* what, std::atomic<bool>& failing);

    const std::string log_file_;
    sqlite3* own_ = nullptr;
    const BackgroundFailures failures_;
    const std::shared_ptr<SqliteLogGate> gate_;
    // The last checkpoint (the thread's, or the writer's own past kMostLogPages), the last
    // truncation failed.
    std::atomic<bool> checkpoint_failing_{false};
    std::atomic<bool> truncation_failing_{false};
    Mutex mutex_;
    std::condition_variable wanted_;
    bool due_ GUARDED_BY(mutex_) = false;  // asked for, not yet made
    int written_ GUARDED_BY(mutex_) = 0;  // pages the writer wrote to the log since the last was asked for
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace zelvantas::data
