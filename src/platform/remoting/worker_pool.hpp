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
// A thread of the caller's may run a call itself (run_here) when a place is free and no call waits
// in line: the call takes a place as a worker's does, and its waits give it back the same way,
// but no worker is woken for it.
// post() and run_here() are safe from any number of threads; join() is called once, by the owner.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/remoting/blocking_region.hpp"
#include "platform/system/mutex.hpp"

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
    // Runs `job` on the calling thread, in a place of the pool, when one is free and no job waits
    // for one; false, running nothing, otherwise (and after join() began).
    bool run_here(const Job& job);
    // Runs the jobs posted so far to their end, then ends the workers. Nothing may be posted after.
    void join();

    struct Counts {
        std::size_t threads = 0;  // running a job or idle
        std::size_t waiting = 0;  // of them, inside a BlockingRegion
        std::size_t queued = 0;   // jobs waiting for a worker
        std::size_t here = 0;     // calls run by run_here() on their callers' threads
        std::size_t idle = 0;     // threads waiting for a job
    };
    Counts counts() const;
    // Waits at most `limit` until `done(counts())` holds after a change of the counts; whether it
    // does. What a test watches.
    bool wait_for(const std::function<bool(const Counts&)>& done, std::chrono::milliseconds limit) const;

private:
    friend class BlockingRegion;
    class Change;
    // A worker's thread touches `job` only after its `wake`: the job is handed over, under the
    // pool's lock, while the worker sleeps or before it first wakes, and no job means it ends.
    struct Worker {
        std::binary_semaphore wake{0};
        Job job;
        std::thread thread;
    };

    // The worker's thread: sleeps until it is handed a job, runs it and the jobs in line after it
    // while it keeps its place, and sleeps again or retires.
    void run(Worker& worker);
    // After a job of `worker`'s: the next job in line (in `job`) when the worker still has its
    // place; otherwise the worker retires (false) while more threads than `runnable` run outside
    // waits, or goes idle.
    bool after_job(Worker& worker, Job& job);
    // The calls that hold a place: workers handed or running one outside a region, and calls
    // run_here() runs outside a region.
    std::size_t places_taken() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // A new worker, asleep until it is handed a job or listed idle, when the waits leave room for
    // one more thread; null otherwise.
    Worker* add_worker() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // What ends every change of the counts (Change): the jobs in line start in the free places, on
    // idle workers (the most recently idle first) or new ones; once join() began and nothing
    // waits in line, the idle workers end; the counts are checked and wait_for() is told.
    void settle() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Counts out a worker whose thread is about to end, to be joined by the next thread made or
    // by join().
    void end_worker(Worker& worker) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Joins the workers that ended (mutex_ held: each ended after letting it go).
    void reap() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Asserts the counts after a change: the waits are among the threads, which stay within the
    // cap; a worker is idle only while it waits for a call (neither running one nor inside a wait),
    // so none is idle while a call waits in line and a place is free, nor once join() began and
    // nothing waits.
    void check_counts() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // A region entered or left by a worker, or by a call of run_here() (`here`), whose place it
    // gives back or takes again. A call of run_here() counts among the threads the bound allows
    // while it waits, and keeps its place (false: not counted) when they are all taken.
    bool enter_wait(bool here);
    void leave_wait(bool here);

    const std::size_t runnable_;
    const std::size_t max_threads_;  // runnable_ and the waits, run_here()'s waits among them
    mutable Mutex mutex_;
    mutable std::condition_variable changed_;  // the counts changed
    std::vector<std::unique_ptr<Worker>> workers_ GUARDED_BY(mutex_);
    std::vector<std::unique_ptr<Worker>> ended_ GUARDED_BY(mutex_);  // retired, still to be joined
    std::deque<Job> waiting_ GUARDED_BY(mutex_);
    std::vector<Worker*> idle_ GUARDED_BY(mutex_);  // the most recently idle last
    std::size_t threads_ GUARDED_BY(mutex_) = 0;    // workers_ whose thread has not ended
    std::size_t in_regions_ GUARDED_BY(mutex_) = 0;
    std::size_t here_ GUARDED_BY(mutex_) = 0;  // run_here() calls outside a region
    std::size_t here_waiting_ GUARDED_BY(mutex_) = 0;  // run_here() calls inside a region
    bool joining_ GUARDED_BY(mutex_) = false;
};

}  // namespace zelvantas::remoting
