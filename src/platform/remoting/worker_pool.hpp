#pragma once
// The bounded pool of threads that run the calls. A call is handed straight to an idle worker,
// which sleeps on a signal of its own: with one condition variable shared by every worker (as in
// a general thread pool) the I/O threads that hand calls over queued up on its internal lock, and
// the most recently idle worker, whose memory is still in the cache, was not the one woken.
//
// The pool keeps `runnable` workers for the calls, about as many as the database can serve at
// once: more would only queue on its connections and wake each other. A call that waits on
// something other than the database (another service, a turn behind such a call) marks the wait
// with a BlockingRegion: for its length the pool lets one more thread run the calls waiting in
// line, up to `max_waiting` such waits at once, so that those waits never hold every worker.
// A thread that comes back from its wait while the pool runs more than `runnable` ends once its
// call is done.
// post() is safe from any number of threads; join() is called once, by the owner.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/remoting/blocking_region.hpp"
#include "platform/system/mutex.hpp"
#include "platform/system/wake.hpp"

namespace zelvantas::remoting {

class WorkerPool {
public:
    using Job = std::function<void()>;

    explicit WorkerPool(std::size_t runnable, std::size_t max_waiting = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a worker: at once on an idle one, or after the jobs waiting before it.
    void post(Job job);
    // Runs the jobs posted so far to their end, then ends the workers. Nothing may be posted after.
    void join();

    struct Counts {
        std::size_t threads = 0;  // running a job or idle
        std::size_t waiting = 0;  // of them, inside a BlockingRegion
        std::size_t queued = 0;   // jobs waiting for a worker
    };
    Counts counts() const;
    // Waits at most `limit` until `done(counts())` holds after a change of the threads or of the
    // waits (not of the queue alone); whether it does. What a test watches.
    bool wait_for(const std::function<bool(const Counts&)>& done, std::chrono::milliseconds limit) const;

private:
    friend class BlockingRegion;
    struct Worker {
        // Given once per job handed to it. Its thread sleeps in the kernel at once: a semaphore
        // of the standard library first spins and yields the CPU a dozen times, each one a
        // thread switch when another thread is ready to run there.
        Wake wake;
        Job job;  // handed over by post() before `wake` is released
        std::thread thread;
    };

    void run(Worker& worker);
    // A new worker starting with `job`, when the running ones are fewer than `runnable_` and the
    // waits leave room for one more (mutex_ held); null otherwise.
    Worker* add_worker(Job& job) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Joins the workers that ended (mutex_ held: each ended after letting it go).
    void reap() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Asserts the counts after a change: the waits are among the threads, which stay within the
    // cap; a worker is idle only while it waits for a call (neither running one nor inside a wait),
    // so none is idle while a call waits in line.
    void check_counts() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    void enter_wait();
    void leave_wait();

    const std::size_t runnable_;
    const std::size_t max_threads_;  // runnable_ and the waits
    mutable Mutex mutex_;
    mutable std::condition_variable changed_;  // threads or waits changed
    std::vector<std::unique_ptr<Worker>> workers_ GUARDED_BY(mutex_);
    std::vector<std::unique_ptr<Worker>> ended_ GUARDED_BY(mutex_);  // retired, still to be joined
    std::deque<Job> waiting_ GUARDED_BY(mutex_);
    std::vector<Worker*> idle_ GUARDED_BY(mutex_);  // the most recently idle last
    std::size_t threads_ GUARDED_BY(mutex_) = 0;    // workers_ whose thread has not retired
    std::size_t in_regions_ GUARDED_BY(mutex_) = 0;
    bool joining_ GUARDED_BY(mutex_) = false;
};

}  // namespace zelvantas::remoting
