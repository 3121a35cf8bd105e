#pragma once
// The bounded pool of threads that run the calls. A call is handed straight to an idle worker,
// which sleeps on a signal of its own: with one condition variable shared by every worker (as in
// a general thread pool) the I/O threads that hand calls over queued up on its internal lock, and
// the most recently idle worker, whose memory is still in the cache, was not the one woken.
// post() is safe from any number of threads; join() is called once, by the owner.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace zelvantas::remoting {

class WorkerPool {
public:
    using Job = std::function<void()>;

    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a worker: at once on an idle one, or after the jobs waiting before it.
    void post(Job job);
    // Runs the jobs posted so far to their end, then ends the workers. Nothing may be posted after.
    void join();

private:
    struct Worker {
        std::binary_semaphore wake{0};
        Job job;  // handed over by post() before `wake` is released
        std::thread thread;
    };

    void run(Worker& worker);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;  // guards the members below
    std::deque<Job> waiting_;
    std::vector<Worker*> idle_;  // the most recently idle last
    bool joining_ = false;
};

}  // namespace zelvantas::remoting
