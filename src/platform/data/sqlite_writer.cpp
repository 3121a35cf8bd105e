#include "platform/data/sqlite_writer.hpp"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
#include "platform/system/writer_mark.hpp"

namespace zelvantas::data {
namespace {

// The savepoint of the member holding the turn; members follow each other, so one name serves.
const std::string kMember = "zelvantas_member";

// How long the caller next in line for the turn looks for it awake before it sleeps: about as long
// as a transaction holds the turn while callers wait, so that a turn passed on finds it running.
// A sleeping thread takes 40-100 microseconds to run again once woken.
constexpr std::chrono::microseconds kLookForTheTurn{200};

// A wait for more members shorter than this would cost the group more than it saves: the holder
// sleeps, and a thread woken on a busy machine takes about this long to run again.
constexpr std::chrono::microseconds kShortestWaitForMore{100};

}  // namespace

SqliteWriter::SqliteWriter(std::function<std::unique_ptr<Session>()> open, GroupBounds bounds)
    : open_(std::move(open)), bounds_(bounds) {
    commits_took_.fill(std::chrono::steady_clock::duration::max());
}

SqliteWriter::~SqliteWriter() = default;

SqliteWriter::Turn::Turn(SqliteWriter& writer, const void* holder) : writer_(writer), holder_(holder) {
    take(std::chrono::steady_clock::now());
    mark();
}

void SqliteWriter::Turn::take(std::chrono::steady_clock::time_point asked) {
    MutexLock lock(writer_.mutex_);
    if (writer_.waiting_for_more_) writer_.waiting_for_more_->wake_.give();
    if (writer_.line_.empty()) {
        take_free();
        return;
    }
    if (writer_.may_pass()) {
        writer_.pass(*this);
        return;
    }
    writer_.line_.push_back(this);
    readied_ = writer_.line_.size() == 2;  // next in line: it looks for the turn awake
    const auto until = asked + writer_.bounds_.wait;
    unsigned taken = 0;  // wake-ups taken
    for (;;) {
        const bool next = writer_.line_.size() > 1 && writer_.line_[1] == this;
        lock.unlock();
        const bool woken = wake_.take_within(until - std::chrono::steady_clock::now(),
                                             next ? kLookForTheTurn : std::chrono::steady_clock::duration::zero());
        taken += woken ? 1 : 0;
        lock.lock();
        const bool holds = held_;
        if (holds) running_ = true;
        // Woken as next in line, or passed while waking: the turn comes after the holder.
        if (!holds && woken) continue;
        if (!holds) writer_.line_.erase(std::find(writer_.line_.begin(), writer_.line_.end(), this));
        writer_.waits_.longest = std::max(writer_.waits_.longest, std::chrono::steady_clock::now() - asked);
        writer_.waits_.most_passed_over = std::max(writer_.waits_.most_passed_over, passed_over_);
        const unsigned coming = woken_ - taken;
        lock.unlock();
        // The wake-ups given to this one (each hand-over's, and the one as it became next in line)
        // are taken before it goes on, so that none arrives once it is gone: one taken back by a
        // passing caller, or one given as the wait ended, is on its way from a thread that already
        // let the writer's lock go.
        for (unsigned i = 0; i < coming; ++i) wake_.take();
        if (!holds) throw ConflictError("database is locked");
        return;
    }
}

SqliteWriter::Turn::Turn(SqliteWriter& writer, const void* holder, std::try_to_lock_t)
    : writer_(writer), holder_(holder) {
    {
        MutexLock lock(writer_.mutex_);
        if (!writer_.line_.empty()) return;
        take_free();
    }
    mark();
}

void SqliteWriter::Turn::take_free() {
    writer_.line_.push_back(this);
    writer_.hand_to(*this);
    running_ = true;
}

void SqliteWriter::hand_to(Turn& turn) {
    holder_ = turn.holder_;
    turn.held_ = true;
}

bool SqliteWriter::may_pass() const {
    const Turn& first = *line_.front();
    return first.held_ && !first.running_ &&
           std::all_of(line_.begin(), line_.end(), [](const Turn* waiter) { return waiter->passed_over_ < kMostPassedOver; });
}

void SqliteWriter::pass(Turn& arriving) {
    line_.front()->held_ = false;
    for (Turn* waiter : line_) ++waiter->passed_over_;
    line_.push_front(&arriving);
    hand_to(arriving);
    arriving.running_ = true;
}

void SqliteWriter::Turn::mark() {
    mark_ = &writer_mark::held();
    *mark_ = true;
}

SqliteWriter::Turn::~Turn() {
    if (held_) give_back();
}

void SqliteWriter::Turn::give_back() noexcept {
    writer_.assert_held(*this);
    writer_.pass_on(*this);
}

void SqliteWriter::pass_on(Turn& turn) noexcept {
    Ended ended = before_passing_on();
    Turn* next = nullptr;
    Turn* after_next = nullptr;
    {
        MutexLock lock(mutex_);
        // Deciding and passing the turn on under one lock: the caller next in line holds the turn
        // from here on (one first in line never leaves without it), so an open group always has a
        // member to end it.
        if (group_ && line_.size() == 1 && at_work_.load(std::memory_order_relaxed) > 1) {
            // Callers at work elsewhere may join the group before it commits.
            if (const auto wait = wait_for_more(); wait > wait.zero()) {
                const auto until = std::min(std::chrono::steady_clock::now() + wait, group_->began + bounds_.age);
                waiting_for_more_ = &turn;
                lock.unlock();
                turn.wake_.take_within(until - std::chrono::steady_clock::now());
                lock.lock();
                waiting_for_more_ = nullptr;
            }
        }
        if (group_ && line_.size() == 1) {
            lock.unlock();
            ended = commit_group();
            lock.lock();
        }
        if (const auto wait = wait_for_more(); !ended.members.empty() && wait > wait.zero()) {
            // While a COMMIT costs a sync, the next group is worth more than the time: callers
            // arriving as the members are woken join the line, and share the next sync.
            lock.unlock();
            ended.answer();
            lock.lock();
        }
        holder_lost_ = nullptr;
        turn.held_ = false;
        *turn.mark_ = false;
        line_.pop_front();
        holder_ = nullptr;
        if (!line_.empty()) {
            next = line_.front();
            hand_to(*next);
            ++next->woken_;
        }
        // The caller now next in line is woken while the turn is on its way: it looks for the turn
        // awake through the new holder's transaction, so that the turn does not wait for its wake.
        if (line_.size() > 1 && !line_[1]->readied_) {
            after_next = line_[1];
            after_next->readied_ = true;
            ++after_next->woken_;
        }
        turn_.leaves();
    }
    // Woken on a lock of its own, after this one is let go: waking it contends with no caller
    // joining the line, and it needs nothing more of the writer's lock.
    if (next) next->wake_.give();
    if (after_next) after_next->wake_.give();
    ended.answer();
}

std::chrono::steady_clock::duration SqliteWriter::wait_for_more() const {
    const auto shortest = *std::min_element(commits_took_.begin(), commits_took_.end());
    if (shortest == shortest.max() || shortest / 4 < kShortestWaitForMore) return shortest.zero();
    return shortest / 4;
}

void SqliteWriter::assert_held(const Turn& turn) const {
    assert(turn.held_ && &turn.writer_ == this);
    (void)turn;
}

Session& SqliteWriter::connection() {
    if (!connection_) {
        connection_ = open_();
        MutexLock lock(mutex_);
        interruptible_ = connection_.get();
    }
    return *connection_;
}

SqliteWriter::Member::Member(SqliteWriter& writer, const void* holder)
    : writer_(writer), turn_(writer, holder), statements_([this]() -> Session& {
          writer_.assert_held(turn_);
          return *writer_.connection_;
      }, record_) {
    writer_.assert_held(turn_);
    try {
        Session& session = writer_.connection();
        if (!writer_.group_) {
            session.begin();
            writer_.group_.emplace(Group{std::chrono::steady_clock::now(), {}});
        }
        session.savepoint(kMember);
    } catch (...) {
        writer_.after_failure();
        throw;  // the turn passes on as it ends
    }
}

SqliteWriter::Member::~Member() {
    if (turn_.held_) rollback();
}

Session& SqliteWriter::Member::statements() {
    writer_.assert_held(turn_);
    if (writer_.holder_lost_) std::rethrow_exception(writer_.holder_lost_);
    return statements_;
}

void SqliteWriter::Member::after_failure() noexcept {
    writer_.assert_held(turn_);
    writer_.after_failure();
}

void SqliteWriter::after_failure() noexcept {
    if (!connection_) return;
    if (!connection_->usable() || (group_ && !connection_->in_transaction())) fail_group(std::current_exception());
}

Synced SqliteWriter::Member::commit() {
    writer_.assert_held(turn_);
    if (const std::exception_ptr lost = writer_.holder_lost_) {
        writer_.pass_on(turn_);
        std::rethrow_exception(lost);
    }
    std::promise<void> member;
    Synced synced = member.get_future();
    try {
        writer_.connection_->release_savepoint(kMember);
        writer_.group_->members.push_back(Joined{std::move(member), std::move(record_)});
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        writer_.after_failure();
        rollback();
        std::rethrow_exception(failure);
    }
    writer_.pass_on(turn_);
    return synced;
}

void SqliteWriter::Member::rollback() noexcept {
    writer_.assert_held(turn_);
    if (!writer_.holder_lost_ && writer_.group_) {
        try {
            writer_.connection_->run_script("ROLLBACK TO SAVEPOINT " + kMember + "; RELEASE SAVEPOINT " + kMember);
        } catch (...) {
            writer_.fail_group(std::current_exception());  // the savepoint's work cannot stay behind
        }
    }
    writer_.pass_on(turn_);
}

SqliteWriter::Ended SqliteWriter::commit_group() noexcept {
    if (!group_) return {};
    std::exception_ptr failure;
    try {
        const auto began = std::chrono::steady_clock::now();
        connection_->commit();
        commits_took_[next_commit_++ % commits_took_.size()] = std::chrono::steady_clock::now() - began;
    } catch (...) {
        failure = std::current_exception();
    }
    return end_group(failure);
}

void SqliteWriter::fail_group(std::exception_ptr failure) noexcept {
    holder_lost_ = std::move(failure);
    if (!group_) return;
    std::vector<Joined> members = std::move(group_->members);
    group_.reset();
    drop_if_broken();
    // The other members did nothing wrong: their work was lost with the transaction, and runs again.
    run_members_again(std::move(members));
}

void SqliteWriter::run_members_again(std::vector<Joined> members) noexcept {
    std::vector<Joined> lost;
    std::size_t next = 0;
    try {
        for (; next < members.size(); ++next) {
            Joined& member = members[next];
            if (member.ran_again || !connection_ || !connection_->usable()) {
                lost.push_back(std::move(member));
                continue;
            }
            if (!group_) {
                connection_->begin();
                group_.emplace(Group{std::chrono::steady_clock::now(), {}});
            }
            if (run_again(*connection_, member.record, kMember)) {
                member.ran_again = true;
                group_->members.push_back(std::move(member));
            } else {
                lost.push_back(std::move(member));
            }
        }
    } catch (...) {
        // The new group's transaction ended too: none of its work stays.
        if (group_) {
            for (Joined& member : group_->members) lost.push_back(std::move(member));
            group_.reset();
        }
        for (; next < members.size(); ++next) lost.push_back(std::move(members[next]));
        drop_if_broken();
    }
    const auto race_lost = std::make_exception_ptr(
        ConflictError("Another call's failure rolled back the transaction this work shared: run it again"));
    for (Joined& member : lost) member.synced.set_exception(race_lost);
}

SqliteWriter::Ended SqliteWriter::end_group(std::exception_ptr failure) noexcept {
    Ended ended{std::move(group_->members), std::move(failure)};
    group_.reset();
    drop_if_broken();
    return ended;
}

void SqliteWriter::Ended::answer() noexcept {
    for (Joined& member : members) {
        if (failure) {
            member.synced.set_exception(failure);
        } else {
            member.synced.set_value();
        }
    }
    members.clear();
}

void SqliteWriter::drop_if_broken() noexcept {
    if (!connection_ || group_) return;
    try {
        if (connection_->usable() && connection_->in_transaction()) connection_->rollback();
    } catch (...) {
        // Closed below.
    }
    if (connection_->usable() && !connection_->in_transaction()) return;
    {
        MutexLock lock(mutex_);
        interruptible_ = nullptr;
    }
    connection_.reset();  // the next holder opens another connection
}

SqliteWriter::Ended SqliteWriter::before_passing_on() noexcept {
    if (group_ && !connection_->usable())
        fail_group(std::make_exception_ptr(
            Error(std::string(kDatabaseError), "The statement was interrupted: the server is stopping")));
    drop_if_broken();
    if (group_ && (group_->members.size() >= bounds_.members ||
                   std::chrono::steady_clock::now() - group_->began >= bounds_.age))
        return commit_group();
    return {};
}

void SqliteWriter::interrupt(const void* holder) noexcept {
    MutexLock lock(mutex_);
    if (holder_ == holder && interruptible_) interruptible_->interrupt();
}

TurnWaits SqliteWriter::turn_waits() const {
    MutexLock lock(mutex_);
    return waits_;
}

std::size_t SqliteWriter::waiting() const {
    MutexLock lock(mutex_);
    return line_.empty() ? 0 : line_.size() - 1;
}

}  // namespace zelvantas::data
