/*
 * Keeps an event loop served while one of its handlers runs a long call. LoopCall numbers the call
 * and records it in holding_; once the loop has been handed on, kept_loop() finds another value
 * there and sets left_loop, which sends the thread from serve()'s inner loop to the spares. The
 * watch compares call numbers from tick to tick on a thread of its own. The io_context must be
 * stopped before join(), or the thread running the loop does not end.
 */
#include "platform/remoting/io_loop.hpp"

namespace zelvantas::remoting {
namespace {

// Set on a thread whose call gave its loop on: once the call's handler returns, the thread leaves
// the loop.
thread_local bool left_loop = false;

}  // namespace

void IoLoop::start() {
    MutexLock lock(mutex_);
    threads_.emplace_back([this] { serve(); });
}

void IoLoop::serve() {
    for (;;) {
        while (!left_loop)
            if (io_.run_one() == 0) return;  // stopped
        left_loop = false;
        MutexLock lock(mutex_);
        if (closing_) return;
        // Counted as a spare under the lock, before sleeping: a release that comes before
        // acquire() is kept by the semaphore, so the wake-up is not lost.
        ++spares_;
        lock.unlock();
        spare_wake_.acquire();
    }
}

void IoLoop::hand_on() {
    if (closing_) return;
    if (spares_ > 0) {
        --spares_;
        spare_wake_.release();
    } else {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (...) {
            return;  // no thread could be made: the loop waits for the call, as it would for a worker
        }
    }
    // Tells the call's kept_loop() that the loop is gone. The early returns above leave holding_
    // set, so the call then keeps the loop.
    holding_ = 0;
}

std::uint64_t IoLoop::hand_on_if_held_by(std::uint64_t call) {
    MutexLock lock(mutex_);
    if (call != 0 && holding_ == call) hand_on();
    return holding_;
}

void IoLoop::join() {
    std::vector<std::thread> threads;
    {
        MutexLock lock(mutex_);
        closing_ = true;
        spare_wake_.release(std::ptrdiff_t(spares_));
        spares_ = 0;
        threads.swap(threads_);
    }
    // Joined without the lock, because a thread leaving the loop takes mutex_ in serve().
    for (std::thread& thread : threads) thread.join();
}

LoopCall::LoopCall(IoLoop& loop) : loop_(loop) {
    {
        MutexLock lock(loop_.mutex_);
        id_ = ++loop_.calls_;
        loop_.holding_ = id_;
    }
    loop_.watch_.call_began();
}

LoopCall::~LoopCall() {
    if (!ended_) kept_loop();
    loop_.watch_.call_ended();
}

void LoopCall::hand_on() {
    MutexLock lock(loop_.mutex_);
    if (loop_.holding_ == id_) loop_.hand_on();
}

bool LoopCall::kept_loop() {
    ended_ = true;
    MutexLock lock(loop_.mutex_);
    if (loop_.holding_ == id_) {
        loop_.holding_ = 0;
        return true;
    }
    left_loop = true;
    return false;
}

void LoopWatch::start(std::vector<IoLoop*> loops) {
    loops_ = std::move(loops);
    thread_ = std::thread([this] { run(); });
}

void LoopWatch::stop() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LoopWatch::call_began() {
    // Only the step from 0 to 1 needs to wake the watch; above that it is already ticking.
    if (calls_.fetch_add(1, std::memory_order_relaxed) != 0) return;
    MutexLock lock(mutex_);  // the watch sleeps until it sees the count, or is about to look at it
    changed_.notify_one();
}

void LoopWatch::run() {
    std::vector<std::uint64_t> seen(loops_.size(), 0);
    MutexLock lock(mutex_);
    for (;;) {
        changed_.wait(lock.native(), [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
            return stopping_ || calls_.load(std::memory_order_relaxed) > 0;
        });
        if (changed_.wait_for(lock.native(), tick_, [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return stopping_; }))
            return;
        lock.unlock();
        // If call 7 is seen at one tick and still holds the loop at the next, the loop is passed
        // on; if call 8 holds it by then, 8 is only remembered.
        for (std::size_t i = 0; i < loops_.size(); ++i) seen[i] = loops_[i]->hand_on_if_held_by(seen[i]);
        lock.lock();
    }
}

}  // namespace zelvantas::remoting
