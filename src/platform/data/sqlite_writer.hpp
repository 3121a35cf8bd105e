#pragma once
// The one connection through which every write of a pool's SQLite database passes. SQLite lets one
// connection write at a time anyway; writing always through the same one keeps its page cache
// warm (a connection finds its cache dropped whenever another connection committed since its last
// transaction) and lets the transactions of concurrent callers share one COMMIT, and so one sync
// of the log to the disk: group commit.
//
// The writer serves one caller at a time: the holder of its turn (SqliteWriter::Turn). Callers
// line up for the turn and get it in the order they asked, with one exception: a caller that
// arrives while the turn is on its way to the first in line, whose thread is still waking, takes
// the turn ahead of it, and the waker gets it when that caller gives it back. The turn would
// otherwise sit idle while the waker's thread comes to run. No caller in line is passed more
// than twice (kMostPassedOver); a caller that arrives while the holder runs goes behind the line.
// The caller next in line behind a new holder is woken as the turn passes to that holder, and
// looks for the turn awake for a while before it sleeps again: the turn passed on then finds it
// running.
//
// A caller's transaction (SqliteWriter::Member) holds the turn for its whole length and runs as a
// savepoint inside the group's transaction, which the first member begins. Its commit releases the
// savepoint and passes the turn on to the next caller in line; the group's transaction commits
// when a member ends and no caller waits for the turn, or when the group reached its bound of
// members or of age. Each COMMIT costs a sync, which a member arriving just after it would pay
// again: so a member that ends with nobody in line while other callers are still at work on the
// pool's connections (callers_at_work) first waits a little for one of them to join, at most a
// quarter of the shortest of the latest COMMITs (what a sync costs) and within the group's age,
// and only when that quarter is long enough to be worth a sleep (a sync to a disk, not to memory).
//
// The commit of each member is answered only once its group's COMMIT is on the disk (Synced);
// when that COMMIT fails, every member gets its error. Where a COMMIT costs no sync (a database
// in memory) the members are woken after the turn has passed on: each wake-up costs the waker a
// system call and often, for a moment, its core to the thread it woke, and a caller arriving
// meanwhile would wait through all of them. Where it costs a sync (the measure of the wait for
// more members), they are woken before: callers arriving meanwhile join the line and share the
// next group's sync. A member's rollback undoes its savepoint alone. A failure that ends the
// group's transaction while a member holds the turn (SQLite rolls the whole transaction back on a
// full disk, an I/O error, an interrupted write or a trigger's RAISE(ROLLBACK)) fails the holder
// with that failure, its later statements too. The other members lost their work with the
// transaction through no fault of theirs: the writer runs each one's statements again at once, in
// their order, in a new group (sqlite_member_record.hpp), once. A member whose statements give
// anything else than they first gave (or that lost its work a second time) is undone and gets
// ConflictError, so that a caller running its transaction again (CallContext::retrying) stores
// it; the others are answered as if nothing had happened.
//
// The thread that holds the turn carries writer_mark: it must not wait on anything outside the
// database meanwhile.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/data/errors.hpp"
#include "platform/data/sqlite_member_record.hpp"
#include "platform/system/mutex.hpp"
#include "platform/system/timed_mutex.hpp"
#include "platform/system/wake.hpp"

namespace zelvantas::data {

class Session;

// How many times a caller in line for the turn may be passed by callers arriving as it wakes.
inline constexpr unsigned kMostPassedOver = 2;

// The longest wait for the turn of any one caller so far, and the most times one was passed.
struct TurnWaits {
    std::chrono::steady_clock::duration longest{};
    unsigned most_passed_over = 0;
};

struct GroupBounds {
    // A group commits once it holds this many members even while callers wait.
    std::size_t members = 64;
    // ... or once this long passed since its transaction began.
    std::chrono::microseconds age{5'000};
    // How long a caller waits for the writer before ConflictError("database is locked").
    std::chrono::milliseconds wait{10'000};
};

// The end of a member's wait for its group's COMMIT: get() returns once that COMMIT is on the disk
// and raises its failure.
using Synced = std::future<void>;

class SqliteWriter {
public:
    class Turn;
    class Member;

    // `open` opens the writer's connection when it is first needed, and again after one was lost
    // (interrupted, or unable to roll back).
    explicit SqliteWriter(std::function<std::unique_ptr<Session>()> open, GroupBounds bounds = {});
    ~SqliteWriter();
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Runs `run` on the writer outside any group (the open group commits first): statements that
    // control the transaction themselves or must not share a transaction (schema scripts), with
    // the turn waited for as a member waits.
    template <typename Run>
    auto alone(const void* holder, Run run) -> decltype(run(std::declval<Session&>()));

    // Runs `write` holding the turn outside any group (the open group commits first), with the
    // writer's connection left idle: another connection writes meanwhile, between two groups, and
    // the callers that want the turn wait for it as for any holder. Such holds wait for the turn
    // one at a time, so that they never fill the line of waiting callers among themselves.
    // ConflictError("database is locked") when the turn did not come within the wait.
    template <typename Write>
    void while_held(const void* holder, Write write);

    // Runs `read`, a statement that only reads, on the writer's connection when the turn is free
    // now (nobody holds it or waits for it), outside any group; otherwise runs nothing (nullopt).
    // The writer's page cache is warm, where a caller's own connection finds its cache dropped
    // after each COMMIT of the writer. Never waits.
    template <typename Read>
    auto if_free(const void* holder, Read read) -> std::optional<decltype(read(std::declval<Session&>()))>;

    // Ends the statement that `holder` runs on the writer now, if it holds the turn: the
    // connection is closed when the holder gives the turn back, and its open group fails.
    void interrupt(const void* holder) noexcept LOCKS_EXCLUDED(mutex_);

    // Callers waiting in line for the turn now (its holder not counted).
    std::size_t waiting() const LOCKS_EXCLUDED(mutex_);

    TurnWaits turn_waits() const LOCKS_EXCLUDED(mutex_);

    // How many callers may ask for the turn soon: those at work on a lent connection, the holder
    // among them (those in line or waiting for their group's COMMIT stand aside and are not).
    // Told by the pool whenever it changes.
    void callers_at_work(std::size_t callers) noexcept { at_work_.store(callers, std::memory_order_relaxed); }

private:
    // The turn as the locking analysis sees it: the fields that its holder alone uses are guarded
    // by it. A Turn takes it; functions entered by protocol with the turn held check so with
    // assert_held().
    class CAPABILITY("turn") TurnRight {
    public:
        // Where the turn leaves its holder, for the analysis; it does nothing.
        void leaves() UNLOCK_FUNCTION() {}
    };

    // A member whose work is in the open group's transaction, waiting for its COMMIT.
    struct Joined {
        std::promise<void> synced;  // its end of Synced
        MemberRecord record;        // what it ran
        bool ran_again = false;     // its work was lost once already
    };
    struct Group {
        std::chrono::steady_clock::time_point began;
        std::vector<Joined> members;
    };
    // The members of a group that ended, and the failure that ended it, if any, still to be
    // answered: pass_on() answers them before or after the turn passes on.
    struct Ended {
        std::vector<Joined> members;
        std::exception_ptr failure;
        // Ends every member's wait for its group's COMMIT (Synced).
        void answer() noexcept;
    };

    // Tells the analysis that `turn`, which the caller holds by protocol, holds the turn.
    void assert_held(const Turn& turn) const ASSERT_EXCLUSIVE_LOCK(turn_);
    // The writer's connection, opened when there is none.
    Session& connection() EXCLUSIVE_LOCKS_REQUIRED(turn_) LOCKS_EXCLUDED(mutex_);
    // Runs `run` on the writer's connection; a failure ends the group when it ended its transaction.
    template <typename Run>
    decltype(auto) on_connection(Run& run) EXCLUSIVE_LOCKS_REQUIRED(turn_);
    // After a statement on the writer failed: ends the group when the failure ended its transaction.
    void after_failure() noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_) LOCKS_EXCLUDED(mutex_);
    // Commits the open group, if any; its members are to be answered.
    [[nodiscard]] Ended commit_group() noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_) LOCKS_EXCLUDED(mutex_);
    // The holder's group ends with `failure`: its transaction is rolled back, and its members'
    // work runs again in a new group (run_members_again).
    void fail_group(std::exception_ptr failure) noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_) LOCKS_EXCLUDED(mutex_);
    // Begins a new group with the work of `members`, whose group was rolled back: the members it
    // cannot keep get ConflictError.
    void run_members_again(std::vector<Joined> members) noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_)
        LOCKS_EXCLUDED(mutex_);
    // The open group ends (its transaction committed or rolled back) with `failure`, or none.
    [[nodiscard]] Ended end_group(std::exception_ptr failure) noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_)
        LOCKS_EXCLUDED(mutex_);
    // Outside a group, closes the writer's connection when it cannot serve the next holder:
    // interrupted, or left in a transaction that it cannot roll back.
    void drop_if_broken() noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_) LOCKS_EXCLUDED(mutex_);
    // `turn` holds the turn from now on.
    void hand_to(Turn& turn) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Whether `arriving` may take the turn ahead of the line: the first in line was handed it and
    // is still waking, and nobody in line was passed kMostPassedOver times yet.
    bool may_pass() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // `arriving` takes the turn back from the waking first in line, ahead of everyone in line.
    void pass(Turn& arriving) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Passes `turn` on to the first caller in line (Turn::give_back).
    void pass_on(Turn& turn) noexcept UNLOCK_FUNCTION(turn_) LOCKS_EXCLUDED(mutex_);
    // Before the turn passes on: ends a group whose connection was interrupted, and commits one
    // that reached a bound.
    [[nodiscard]] Ended before_passing_on() noexcept EXCLUSIVE_LOCKS_REQUIRED(turn_) LOCKS_EXCLUDED(mutex_);
    // How long a member that ends with nobody in line, while callers are at work elsewhere, waits
    // for one of them to join the group: a quarter of the shortest of the latest COMMITs, or zero
    // when that is too short to be worth a sleep.
    std::chrono::steady_clock::duration wait_for_more() const EXCLUSIVE_LOCKS_REQUIRED(turn_);

    const std::function<std::unique_ptr<Session>()> open_;
    const GroupBounds bounds_;
    TurnRight turn_;

    // Guards the line of callers for the turn and which of them holds it.
    mutable Mutex mutex_;
    std::deque<Turn*> line_ GUARDED_BY(mutex_);  // the holder first, then the waiters in arrival order
    const void* holder_ GUARDED_BY(mutex_) = nullptr;  // on whose behalf the holder runs
    Turn* waiting_for_more_ GUARDED_BY(mutex_) = nullptr;  // a holder waiting for more members
    std::atomic<std::size_t> at_work_{0};
    Session* interruptible_ GUARDED_BY(mutex_) = nullptr;  // connection_, for interrupt()
    TurnWaits waits_ GUARDED_BY(mutex_);

    // Taken by a hold of while_held() before it waits for the turn.
    TimedMutex held_apart_;

    std::unique_ptr<Session> connection_ GUARDED_BY(turn_);
    std::optional<Group> group_ GUARDED_BY(turn_);  // the group whose transaction is open, if any
    // How long the latest COMMITs took, the newest at next_commit_ - 1 (max(): none yet): the
    // shortest of them is what a sync costs, where a COMMIT that wrote a large transaction takes
    // longer.
    std::array<std::chrono::steady_clock::duration, 16> commits_took_ GUARDED_BY(turn_);
    std::size_t next_commit_ GUARDED_BY(turn_) = 0;
    std::exception_ptr holder_lost_ GUARDED_BY(turn_);  // the failure that ended the holder's group
};

// The writer's turn, held from this object's making to its end or to give_back(). Making it waits
// behind every caller in line before it, up to the writer's wait; then
// ConflictError("database is locked").
class SCOPED_LOCKABLE SqliteWriter::Turn {
public:
    Turn(SqliteWriter& writer, const void* holder) EXCLUSIVE_LOCK_FUNCTION(writer.turn_) LOCKS_EXCLUDED(writer.mutex_);
    // Takes the turn only if it is free now (held() says whether it did); never waits.
    Turn(SqliteWriter& writer, const void* holder, std::try_to_lock_t) LOCKS_EXCLUDED(writer.mutex_);
    ~Turn() UNLOCK_FUNCTION();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Passes the turn on to the first caller in line, first committing the open group when
    // nobody waits or the group reached a bound.
    void give_back() noexcept UNLOCK_FUNCTION();
    bool held() const { return held_; }

private:
    friend class SqliteWriter;
    // Takes the turn at once when nobody holds it, ahead of the line when the first in line is
    // still waking (may_pass), or else behind the line: waits until the turn comes to this one and
    // its thread has seen so, or until the writer's wait since `asked` is over (ConflictError).
    // While next in line (behind the holder) it looks for the turn awake before it sleeps.
    void take(std::chrono::steady_clock::time_point asked);
    // Nobody holds the turn or waits for it: this one holds it from now on.
    void take_free() EXCLUSIVE_LOCKS_REQUIRED(writer_.mutex_);
    // On the holder's thread, once it holds the turn: sets its writer_mark.
    void mark();

    SqliteWriter& writer_;
    const void* const holder_;  // on whose behalf it is held
    Wake wake_;  // given each time the turn is handed to this one
    // Under the writer's mutex_: set by whoever hands the turn to this one, and cleared by a
    // caller that passes it while it wakes.
    bool held_ = false;
    // Under mutex_: its thread has seen that it holds the turn (no caller may pass it any more).
    bool running_ = false;
    // Under mutex_: wake-ups given to it: one with each hand-over of the turn, and one as it became
    // next in line behind a new holder (readied_).
    unsigned woken_ = 0;
    // Under mutex_: next in line, awake (woken so, or arrived so): it looks for the turn awake.
    bool readied_ = false;
    unsigned passed_over_ = 0;  // under mutex_: times a caller took the turn ahead of it
    bool* mark_ = nullptr;  // the writer_mark of the holder's thread
};

// A caller's transaction on the writer, a member of the open group: it holds the turn from its
// making (which begins it) to commit() or rollback(); ending without either rolls it back.
class SqliteWriter::Member {
public:
    Member(SqliteWriter& writer, const void* holder);
    ~Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    // The connection on which the member's statements run; raises the failure that ended the
    // group while this member held the turn.
    Session& statements();
    // After a statement of the member failed: notes whether the failure ended the group.
    void after_failure() noexcept;
    // Keeps the member's work and gives the turn back; the group's COMMIT is durable once the
    // result's get() returned. Raises at once when the work could not be kept.
    Synced commit();
    // Undoes the member's work and gives the turn back.
    void rollback() noexcept;

private:
    SqliteWriter& writer_;
    Turn turn_;
    MemberRecord record_;         // what it ran, kept with its work in the group
    RecordingSession statements_;  // the writer's connection, recording into record_
};

template <typename Run>
auto SqliteWriter::alone(const void* holder, Run run) -> decltype(run(std::declval<Session&>())) {
    const Turn turn(*this, holder);
    commit_group().answer();
    return on_connection(run);
}

template <typename Read>
auto SqliteWriter::if_free(const void* holder, Read read) -> std::optional<decltype(read(std::declval<Session&>()))> {
    const Turn turn(*this, holder, std::try_to_lock);
    if (!turn.held()) return std::nullopt;
    assert_held(turn);
    return on_connection(read);
}

template <typename Run>
decltype(auto) SqliteWriter::on_connection(Run& run) {
    Session& session = connection();
    try {
        return run(session);
    } catch (...) {
        after_failure();
        throw;
    }
}

template <typename Write>
void SqliteWriter::while_held(const void* holder, Write write) {
    const TimedMutexLock one_apart(held_apart_, bounds_.wait, [] { return ConflictError("database is locked"); });
    const Turn turn(*this, holder);
    commit_group().answer();
    write();
}

}  // namespace zelvantas::data
