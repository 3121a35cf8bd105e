#pragma once
// The one connection through which every write of a pool's SQLite database passes. SQLite lets one
// connection write at a time anyway; writing always through the same one keeps its page cache
// warm (a connection finds its cache dropped whenever another connection committed since its last
// transaction) and lets the transactions of concurrent callers share one COMMIT, and so one sync
// of the log to the disk: group commit.
//
// A caller's transaction takes the writer for its whole length and runs as a savepoint inside the
// group's transaction, which the first member begins. Its commit releases the savepoint and gives
// the writer to the next caller waiting for it; the group's transaction commits when a member
// ends and no caller waits for the writer, or when the group reached its bound of members or of
// age. The commit of each member returns only once its group's COMMIT is on the disk; when that
// COMMIT fails, every member's commit raises its error. A member's rollback undoes its savepoint
// alone. A failure that ends the group's transaction while a member holds the writer (SQLite rolls
// the whole transaction back on a full disk, an I/O error, an interrupted write or a trigger's
// RAISE(ROLLBACK)) fails the holder with that failure, its later statements too; the other members
// lose their work with the transaction through no fault of theirs, and their commits raise
// ConflictError, so that a caller running its transaction again (CallContext::retrying) stores it.
//
// The thread that holds the writer carries writer_mark: it must not wait on anything outside the
// database meanwhile.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/data/errors.hpp"
#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class Session;

struct GroupBounds {
    // A group commits once it holds this many members even while callers wait.
    std::size_t members = 64;
    // ... or once this long passed since its transaction began.
    std::chrono::microseconds age{5'000};
    // How long a caller waits for the writer before ConflictError("database is locked").
    std::chrono::milliseconds wait{10'000};
};

class SqliteWriter {
public:
    // `open` opens the writer's connection when it is first needed, and again after one was lost
    // (interrupted, or unable to roll back).
    explicit SqliteWriter(std::function<std::unique_ptr<Session>()> open, GroupBounds bounds = {});
    ~SqliteWriter();
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Begins `holder`'s transaction on the writer, waiting for it first.
    void begin(const void* holder);
    // The connection on which the holder's statements run; raises the failure that ended the
    // holder's group while it held the writer.
    Session& statements();
    // After a statement of the holder failed: notes whether the failure ended the group.
    void after_failure() noexcept;
    // Ends the holder's transaction keeping its work and gives the writer back; returns once the
    // group's COMMIT is durable and raises its failure.
    void commit();
    // Ends the holder's transaction undoing its work, and gives the writer back.
    void rollback() noexcept;

    // Runs `run` on the writer outside any group (the open group commits first): statements that
    // control the transaction themselves or must not share a transaction (schema scripts), with a
    // writer waited for as in begin().
    template <typename Run>
    auto alone(const void* holder, Run run) -> decltype(run(std::declval<Session&>())) {
        const TurnOutsideGroups turn(*this, holder);
        Session& session = connection();
        try {
            return run(session);
        } catch (...) {
            after_failure();
            throw;
        }
    }

    // Runs `write` holding the writer's turn outside any group (the open group commits first),
    // with the writer's connection left idle: another connection writes meanwhile, between two
    // groups, and the callers that want the writer wait for it as for any holder. Such holds wait
    // for the turn one at a time, so that they never fill the line of waiting callers among
    // themselves. ConflictError("database is locked") when the turn did not come within the wait.
    template <typename Write>
    void while_held(const void* holder, Write write) {
        std::unique_lock one_apart(held_apart_, std::defer_lock);
        if (!one_apart.try_lock_for(bounds_.wait)) throw ConflictError("database is locked");
        const TurnOutsideGroups turn(*this, holder);
        write();
    }

    // Ends the statement that `holder` runs on the writer now, if it holds the writer: the
    // connection is closed when the holder gives it back, and its open group fails.
    void interrupt(const void* holder) noexcept LOCKS_EXCLUDED(mutex_);

    // Callers waiting for the writer now.
    std::size_t waiting() const LOCKS_EXCLUDED(mutex_);

private:
    struct Group;

    // The writer taken for `holder` with no group open (the open one commits first), and given
    // back when this ends.
    class TurnOutsideGroups {
    public:
        TurnOutsideGroups(SqliteWriter& writer, const void* holder) : writer_(writer) {
            writer_.take(holder);
            writer_.commit_group();
        }
        ~TurnOutsideGroups() { writer_.give_back(); }
        TurnOutsideGroups(const TurnOutsideGroups&) = delete;
        TurnOutsideGroups& operator=(const TurnOutsideGroups&) = delete;

    private:
        SqliteWriter& writer_;
    };

    // Waits for the writer; ConflictError when it did not come within the wait.
    void take(const void* holder) LOCKS_EXCLUDED(mutex_);
    // The writer's connection, opened when there is none.
    Session& connection() LOCKS_EXCLUDED(mutex_);
    // Commits the open group, if any, and wakes its members.
    void commit_group() noexcept LOCKS_EXCLUDED(mutex_);
    // The holder's group ends with `failure`: its transaction is rolled back and its members woken.
    void fail_group(std::exception_ptr failure) noexcept LOCKS_EXCLUDED(mutex_);
    // The open group ends (its transaction committed or rolled back) with `failure`, or none.
    void end_group(std::exception_ptr failure) noexcept LOCKS_EXCLUDED(mutex_);
    // Outside a group, closes the writer's connection when it cannot serve the next holder:
    // interrupted, or left in a transaction that it cannot roll back.
    void drop_if_broken() noexcept LOCKS_EXCLUDED(mutex_);
    // Gives the writer back, first committing the open group when no caller waits for the writer
    // or the group reached a bound.
    void give_back() noexcept LOCKS_EXCLUDED(mutex_);

    const std::function<std::unique_ptr<Session>()> open_;
    const GroupBounds bounds_;

    // Guards the turn, the groups' ends (Group::ended and Group::failure) and `connection_`'s
    // replacement (the holder uses the connection without it).
    mutable Mutex mutex_;
    std::condition_variable freed_;
    std::condition_variable group_ended_;
    bool taken_ GUARDED_BY(mutex_) = false;
    std::size_t waiting_ GUARDED_BY(mutex_) = 0;
    const void* holder_ GUARDED_BY(mutex_) = nullptr;
    bool* holder_mark_ GUARDED_BY(mutex_) = nullptr;  // the writer_mark of the holder's thread

    // Taken by a hold of while_held() before it waits for the turn.
    std::timed_mutex held_apart_;

    // Touched by the holder only.
    std::unique_ptr<Session> connection_;
    std::shared_ptr<Group> group_;  // the group whose transaction is open, if any
    std::exception_ptr holder_lost_;  // the failure that ended the holder's group
};

}  // namespace zelvantas::data
