#include "platform/remoting/worker_pool.hpp"

#include <algorithm>

namespace zelvantas::remoting {

WorkerPool::WorkerPool(std::size_t threads) {
    threads = std::max<std::size_t>(1, threads);
    idle_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
    for (auto& worker : workers_) worker->thread = std::thread([this, w = worker.get()] { run(*w); });
}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::post(Job job) {
    Worker* worker = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) {
            waiting_.push_back(std::move(job));
            return;
        }
        worker = idle_.back();
        idle_.pop_back();
        worker->job = std::move(job);
    }
    worker->wake.release();
}

void WorkerPool::run(Worker& worker) {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (!waiting_.empty()) {
                job = std::move(waiting_.front());
                waiting_.pop_front();
            } else if (joining_) {
                return;
            } else {
                idle_.push_back(&worker);
            }
        }
        if (!job) {
            worker.wake.acquire();
            if (!worker.job) return;  // woken by join()
            job = std::move(worker.job);
            worker.job = nullptr;
        }
        job();
    }
}

void WorkerPool::join() {
    std::vector<Worker*> idle;
    {
        std::lock_guard lock(mutex_);
        if (joining_) return;
        joining_ = true;
        idle.swap(idle_);
    }
    // Idle workers are woken without a job; busy ones finish the waiting jobs and then end.
    for (Worker* worker : idle) worker->wake.release();
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
}

}  // namespace zelvantas::remoting
