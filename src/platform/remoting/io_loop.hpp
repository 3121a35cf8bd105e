#pragma once
// The event loop of an I/O thread, which may run a call itself rather than hand it to a worker.
// Its handlers run on one thread at a time, so they need no strand. While one of them runs a call
// (a LoopCall), the loop's other connections wait for that thread; so the loop passes to another
// thread (a spare one, or one made for it) as soon as the call enters a wait it marks
// (BlockingRegion), or when the call still runs at two checks of the LoopWatch in a row, whatever
// it waits on. The thread that ran the call sends its reply as a worker does and becomes a spare.
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/system/mutex.hpp"

namespace zelvantas::remoting {

class LoopWatch;

class IoLoop {
public:
    // `io` must not be constructed with the concurrency hint 1: a thread that gave the loop on
    // still posts to it while another thread runs it.
    IoLoop(boost::asio::io_context& io, LoopWatch& watch) : io_(io), watch_(watch) {}
    ~IoLoop() { join(); }
    IoLoop(const IoLoop&) = delete;
    IoLoop& operator=(const IoLoop&) = delete;

    // Starts the loop's first thread.
    void start();
    // Once `io` is stopped: ends the spare threads and joins every thread the loop had.
    void join();

    // Passes the loop on when `call` still holds its thread: what the watch does with the call it
    // saw at its last check. Returns the call holding the thread now (0: none).
    std::uint64_t hand_on_if_held_by(std::uint64_t call);

private:
    friend class LoopCall;

    // A thread of the loop: runs its handlers until it gave the loop on during a call, then waits
    // as a spare until the loop needs a thread again.
    void serve();
    void hand_on() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

    boost::asio::io_context& io_;
    LoopWatch& watch_;
    Mutex mutex_;
    std::uint64_t calls_ GUARDED_BY(mutex_) = 0;
    std::uint64_t holding_ GUARDED_BY(mutex_) = 0;  // the call on the loop's thread, 0: none
    std::size_t spares_ GUARDED_BY(mutex_) = 0;  // threads waiting for the loop
    bool closing_ GUARDED_BY(mutex_) = false;
    std::counting_semaphore<> spare_wake_{0};
    std::vector<std::thread> threads_ GUARDED_BY(mutex_);
};

// A call run by a handler of the loop on the loop's thread, from construction to kept_loop().
class LoopCall {
public:
    explicit LoopCall(IoLoop& loop);
    ~LoopCall();
    LoopCall(const LoopCall&) = delete;
    LoopCall& operator=(const LoopCall&) = delete;

    // Passes the loop to another thread now, unless that happened already: called as the call
    // enters a wait it marks.
    void hand_on();
    // Whether this thread still runs the loop once the call is done. When it does not, the
    // thread posts what it has left for the loop and, after its handler, leaves the loop.
    bool kept_loop();

private:
    IoLoop& loop_;
    std::uint64_t id_ = 0;
    bool ended_ = false;
};

// Looks every `tick` at the loops whose thread runs a call, while any does, and passes on the loop
// of a call that it finds a second time: a loop waits for a call at most two ticks.
class LoopWatch {
public:
    explicit LoopWatch(std::chrono::milliseconds tick) : tick_(tick) {}
    ~LoopWatch() { stop(); }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

    void start(std::vector<IoLoop*> loops);
    void stop();

private:
    friend class LoopCall;
    void call_began();
    void call_ended() { calls_.fetch_sub(1, std::memory_order_relaxed); }
    void run();

    const std::chrono::milliseconds tick_;
    std::vector<IoLoop*> loops_;
    std::atomic<std::size_t> calls_{0};  // calls running on loops' threads
    Mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace zelvantas::remoting
