#pragma once
// A poll clock for the tests of callers that wait for asynchronous answers: virtual time, which
// each pause moves on by its interval, so that waits of a minute take none. Before that, a pause
// lets the request in flight settle (its answer stored or its transport failed) for up to `settle`
// of real time: long for a peer that answers, so that the answer is there at the first poll
// however slow the machine is; zero for a peer that hangs. While the gate is closed, pauses wait
// (two minutes at most, so that a test that fails before it opens the gate does not hang).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/remoting/poll_clock.hpp"

namespace zelvantas::testing {

class TestPollClock final : public remoting::PollClock {
public:
    explicit TestPollClock(std::chrono::milliseconds settle) : settle_(settle) {}

    void pause(std::chrono::milliseconds interval, const remoting::AsyncInterface& proxy) override {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::minutes(2), [this] { return open_; });
            --waiting_;
        }
        proxy.wait_until_idle(settle_);
        std::lock_guard lock(mutex_);
        elapsed_ += interval;
        ++pauses_;
    }

    std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return std::chrono::steady_clock::time_point(elapsed_);
    }

    // Pauses made so far.
    int pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

    void close_gate() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open_gate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether `count` pauses came to wait at the closed gate within a minute.
    [[nodiscard]] bool wait_at_gate(int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this, count] { return waiting_ >= count; });
    }

private:
    const std::chrono::milliseconds settle_;
    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable changed_;
    std::chrono::steady_clock::duration elapsed_{};
    int pauses_ = 0;
    bool open_ = true;
    int waiting_ = 0;
};

}  // namespace zelvantas::testing
