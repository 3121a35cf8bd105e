#include "platform/data/sqlite_writer.hpp"

#include <string>

#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
#include "platform/system/writer_mark.hpp"

namespace zelvantas::data {
namespace {

// The savepoint of the member holding the writer; members follow each other, so one name serves.
const std::string kMember = "zelvantas_member";

}  // namespace

struct SqliteWriter::Group {
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    std::size_t members = 0;  // whose work waits for the group's COMMIT
    bool ended = false;       // guarded by the writer's mutex_
    std::exception_ptr failure;  // the same
};

SqliteWriter::SqliteWriter(std::function<std::unique_ptr<Session>()> open, GroupBounds bounds)
    : open_(std::move(open)), bounds_(bounds) {}

SqliteWriter::~SqliteWriter() = default;

void SqliteWriter::take(const void* holder) {
    MutexLock lock(mutex_);
    ++waiting_;
    const bool came =
        freed_.wait_for(lock.native(), bounds_.wait, [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !taken_; });
    --waiting_;
    if (!came) throw ConflictError("database is locked");
    taken_ = true;
    holder_ = holder;
    holder_mark_ = &writer_mark::held();
    *holder_mark_ = true;
    holder_lost_ = nullptr;
}

Session& SqliteWriter::connection() {
    if (!connection_) {
        std::unique_ptr<Session> opened = open_();
        MutexLock lock(mutex_);
        connection_ = std::move(opened);
    }
    return *connection_;
}

void SqliteWriter::begin(const void* holder) {
    take(holder);
    try {
        Session& session = connection();
        if (!group_) {
            session.begin();
            group_ = std::make_shared<Group>();
        }
        session.savepoint(kMember);
    } catch (...) {
        after_failure();
        give_back();
        throw;
    }
}

Session& SqliteWriter::statements() {
    if (holder_lost_) std::rethrow_exception(holder_lost_);
    return *connection_;
}

void SqliteWriter::after_failure() noexcept {
    if (!connection_) return;
    if (!connection_->usable() || (group_ && !connection_->in_transaction())) fail_group(std::current_exception());
}

void SqliteWriter::commit() {
    std::shared_ptr<Group> group;
    std::exception_ptr failure = holder_lost_;
    if (!failure) {
        try {
            connection_->release_savepoint(kMember);
            group = group_;
            ++group->members;
        } catch (...) {
            failure = std::current_exception();
            after_failure();
            rollback();
            std::rethrow_exception(failure);
        }
    }
    give_back();
    if (failure) std::rethrow_exception(failure);
    MutexLock lock(mutex_);
    group_ended_.wait(lock.native(), [&] { return group->ended; });
    if (group->failure) std::rethrow_exception(group->failure);
}

void SqliteWriter::rollback() noexcept {
    if (!holder_lost_ && group_) {
        try {
            connection_->run_script("ROLLBACK TO SAVEPOINT " + kMember + "; RELEASE SAVEPOINT " + kMember);
        } catch (...) {
            fail_group(std::current_exception());  // the savepoint's work cannot stay behind
        }
    }
    give_back();
}

void SqliteWriter::commit_group() noexcept {
    if (!group_) return;
    std::exception_ptr failure;
    try {
        connection_->commit();
    } catch (...) {
        failure = std::current_exception();
    }
    end_group(failure);
}

void SqliteWriter::fail_group(std::exception_ptr failure) noexcept {
    holder_lost_ = std::move(failure);
    // The other members did nothing wrong: their work is lost with the transaction, and runs again.
    if (group_)
        end_group(std::make_exception_ptr(
            ConflictError("Another call's failure rolled back the transaction this work shared: run it again")));
}

void SqliteWriter::end_group(std::exception_ptr failure) noexcept {
    const std::shared_ptr<Group> group = std::move(group_);
    drop_if_broken();
    {
        MutexLock lock(mutex_);
        group->failure = std::move(failure);
        group->ended = true;
    }
    group_ended_.notify_all();
}

void SqliteWriter::drop_if_broken() noexcept {
    if (!connection_ || group_) return;
    try {
        if (connection_->usable() && connection_->in_transaction()) connection_->rollback();
    } catch (...) {
        // Closed below.
    }
    if (connection_->usable() && !connection_->in_transaction()) return;
    std::unique_ptr<Session> lost;
    {
        MutexLock lock(mutex_);
        lost = std::move(connection_);
    }
    // `lost` closes here, outside the lock: the next holder opens another connection.
}

void SqliteWriter::give_back() noexcept {
    if (group_ && !connection_->usable())
        fail_group(std::make_exception_ptr(
            Error(std::string(kDatabaseError), "The statement was interrupted: the server is stopping")));
    drop_if_broken();
    MutexLock lock(mutex_);
    // Deciding and freeing the writer under one lock: a caller counted as waiting here takes the
    // writer next, so the open group always has a member to end it.
    if (group_ && (waiting_ == 0 || group_->members >= bounds_.members ||
                   std::chrono::steady_clock::now() - group_->began >= bounds_.age)) {
        lock.unlock();
        commit_group();
        lock.lock();
    }
    taken_ = false;
    holder_ = nullptr;
    *holder_mark_ = false;
    holder_mark_ = nullptr;
    lock.unlock();
    freed_.notify_one();
}

void SqliteWriter::interrupt(const void* holder) noexcept {
    MutexLock lock(mutex_);
    if (holder_ == holder && connection_) connection_->interrupt();
}

std::size_t SqliteWriter::waiting() const {
    MutexLock lock(mutex_);
    return waiting_;
}

}  // namespace zelvantas::data
