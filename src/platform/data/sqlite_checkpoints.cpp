#include "platform/data/sqlite_checkpoints.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {

namespace {

// How long opening waits for the writer's locks, as the other connections wait.
constexpr int kBusyTimeoutMs = 10'000;

}  // namespace

SqliteCheckpoints::SqliteCheckpoints(const std::string& database, sqlite3* writer, BackgroundFailures failures,
                                     std::shared_ptr<SqliteLogGate> gate)
    : log_file_(database + "-wal"), failures_(std::move(failures)), gate_(std::move(gate)) {
    int rc = sqlite3_open_v2(database.c_str(), &own_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The log is opened here, not at the first checkpoint; a checkpoint syncs the database file
    // as the writer syncs the log.
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(own_, kBusyTimeoutMs);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(own_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(writer, ("PRAGMA journal_size_limit = " + std::to_string(kLogBytesKept)).c_str(), nullptr,
                          nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = own_ ? sqlite3_errmsg(own_) : sqlite3_errstr(rc);
        sqlite3_close(own_);
        throw Error(std::string(kDatabaseError), "Cannot open the database for its checkpoints: " + message);
    }
    thread_ = std::thread([this] { run(); });
    // In place of SQLite's automatic checkpoint on the writer's commits.
    sqlite3_wal_hook(writer, &SqliteCheckpoints::committed, this);
}

SqliteCheckpoints::~SqliteCheckpoints() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_one();
    thread_.join();
    sqlite3_close(own_);
    if (gate_) gate_->open();
}

int SqliteCheckpoints::committed(void* self, sqlite3* writer, const char* database, int log_pages) {
    auto& checkpoints = *static_cast<SqliteCheckpoints*>(self);
    const std::shared_ptr<SqliteLogGate>& gate = checkpoints.gate_;
    if (log_pages >= kMostLogPages || (gate && gate->closed())) {
        // No page can come between this checkpoint and the writer's next transaction, which starts
        // a log copied whole over.
        if (checkpoints.copy_log(writer, database) == 0 && gate) gate->open();
        return SQLITE_OK;
    }
    // The pages this commit wrote to the log (the count starts again at each look).
    int written = 0;
    int highest = 0;
    sqlite3_db_status(writer, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 1);
    bool wake = false;
    {
        MutexLock lock(checkpoints.mutex_);
        checkpoints.written_ += written;
        wake = !checkpoints.due_ && checkpoints.written_ >= kCheckpointPages;
        if (wake) {
            checkpoints.due_ = true;
            checkpoints.written_ = 0;
        }
    }
    if (wake) checkpoints.wanted_.notify_one();
    return SQLITE_OK;
}

void SqliteCheckpoints::run() {
    MutexLock lock(mutex_);
    bool held_back = false;
    for (;;) {
        const auto wanted = [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return due_ || stopping_; };
        if (held_back)
            wanted_.wait_for(lock.native(), kHeldBackRetry, wanted);
        else
            wanted_.wait(lock.native(), wanted);
        if (stopping_) return;
        lock.unlock();
        held_back = checkpoint(held_back);
        lock.lock();
        due_ = false;
    }
}

std::optional<int> SqliteCheckpoints::copy_log(sqlite3* connection, const char* database) {
    int log = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    // Busy only while another checkpoint runs: the pages written meanwhile ask for the next.
    if (rc == SQLITE_BUSY || !told(rc, connection, "SQLite log checkpoint", checkpoint_failing_)) return std::nullopt;
    return log - copied;
}

bool SqliteCheckpoints::checkpoint(bool held_back) {
    const std::optional<int> left = copy_log(own_, nullptr);
    if (!left) return held_back;
    if (*left > 0) {
        if (gate_ && *left > kHeldLogPages) gate_->close();
        return true;
    }
    return held_back && !start_over();
}

bool SqliteCheckpoints::start_over() {
    std::error_code missing;
    const std::uintmax_t bytes = std::filesystem::file_size(log_file_, missing);
    const bool large = !missing && bytes > std::uintmax_t(kLogBytesKept);
    if (!large && !(gate_ && gate_->closed())) return true;
    // A checkpoint that waits for nobody: it starts the log over only when no writer is at work
    // and no reader holds the log.
    sqlite3_busy_timeout(own_, 0);
    const int rc = sqlite3_wal_checkpoint_v2(own_, nullptr, large ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART,
                                             nullptr, nullptr);
    sqlite3_busy_timeout(own_, kBusyTimeoutMs);
    // Busy while a reader or writer uses the log: tried again, and while a writer is at work, its
    // own checkpoint opens the gate.
    if (rc == SQLITE_BUSY || !told(rc, own_, "SQLite log truncation", truncation_failing_)) return false;
    if (gate_) gate_->open();
    return true;
}

bool SqliteCheckpoints::told(int rc, sqlite3* connection, const char* what, std::atomic<bool>& failing) {
    const bool failed = rc != SQLITE_OK;
    const bool was_failing = failing.exchange(failed);
    if (failed && !was_failing && failures_) {
        try {
            failures_(what, std::string(sqlite3_errstr(rc)) + ": " + sqlite3_errmsg(connection));
        } catch (...) {
            // Telling it must not end the thread that makes the checkpoints.
        }
    }
    return !failed;
}

}  // namespace zelvantas::data
