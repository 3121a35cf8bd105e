#include "platform/remoting/worker_pool.hpp"

#include <algorithm>
#include <cassert>

namespace zelvantas::remoting {
namespace {

// The pool whose worker this thread is, and how deep it is in blocking regions.
struct CurrentWorker {
    WorkerPool* pool = nullptr;
    int depth = 0;
};
thread_local CurrentWorker current;

}  // namespace

WorkerPool::WorkerPool(std::size_t runnable, std::size_t max_waiting)
    : runnable_(std::max<std::size_t>(1, runnable)), max_threads_(runnable_ + max_waiting) {
    MutexLock lock(mutex_);
    idle_.reserve(max_threads_);
    workers_.reserve(max_threads_);
    ended_.reserve(max_threads_);
    for (std::size_t i = 0; i < runnable_; ++i) {
        Job none;
        if (!add_worker(none)) break;  // no thread could be made: the ones made serve
    }
}

WorkerPool::~WorkerPool() { join(); }

WorkerPool::Worker* WorkerPool::add_worker(Job& job) {
    if (threads_ - in_regions_ >= runnable_ || threads_ >= max_threads_) return nullptr;
    reap();
    std::unique_ptr<Worker> worker;
    try {
        worker = std::make_unique<Worker>();
        worker->job = std::move(job);
        worker->thread = std::thread([this, w = worker.get()] { run(*w); });
    } catch (...) {
        if (worker && worker->job) job = std::move(worker->job);  // it stays with the caller
        return nullptr;
    }
    workers_.push_back(std::move(worker));  // never allocates: room for every thread was made
    ++threads_;
    check_counts();
    changed_.notify_all();
    return workers_.back().get();
}

void WorkerPool::reap() {
    for (auto& worker : ended_) worker->thread.join();
    ended_.clear();
}

void WorkerPool::post(Job job) {
    Worker* worker = nullptr;
    {
        MutexLock lock(mutex_);
        if (idle_.empty()) {
            if (!add_worker(job)) waiting_.push_back(std::move(job));
            check_counts();
            return;
        }
        worker = idle_.back();
        idle_.pop_back();
        worker->job = std::move(job);
        check_counts();
    }
    worker->wake.give();
}

void WorkerPool::run(Worker& worker) {
    current.pool = this;
    Job job = std::move(worker.job);
    worker.job = nullptr;
    for (;;) {
        if (job) {
            job();
            job = nullptr;
        }
        MutexLock lock(mutex_);
        if (threads_ - in_regions_ > runnable_ || (joining_ && waiting_.empty())) {
            // Back from a wait while another thread took its place, or the pool ends: the thread
            // ends. A retired one is joined by the next thread made, or by join().
            --threads_;
            const auto own = std::find_if(workers_.begin(), workers_.end(),
                                          [&](const auto& w) { return w.get() == &worker; });
            if (own != workers_.end()) {
                ended_.push_back(std::move(*own));
                workers_.erase(own);
            }
            check_counts();
            changed_.notify_all();
            return;
        }
        if (!waiting_.empty()) {
            job = std::move(waiting_.front());
            waiting_.pop_front();
            check_counts();
            continue;
        }
        idle_.push_back(&worker);
        check_counts();
        lock.unlock();
        worker.wake.take();
        if (!worker.job) {  // woken by join()
            lock.lock();
            --threads_;
            check_counts();
            changed_.notify_all();
            return;
        }
        job = std::move(worker.job);
        worker.job = nullptr;
    }
}

void WorkerPool::enter_wait() {
    MutexLock lock(mutex_);
    ++in_regions_;
    changed_.notify_all();
    // A call already waits for a worker: a thread takes this one's place at once.
    if (!waiting_.empty() && add_worker(waiting_.front())) waiting_.pop_front();
    check_counts();
}

void WorkerPool::leave_wait() {
    MutexLock lock(mutex_);
    --in_regions_;
    check_counts();
    changed_.notify_all();
}

void WorkerPool::join() {
    std::vector<Worker*> idle;
    {
        MutexLock lock(mutex_);
        if (joining_) return;
        joining_ = true;
        idle.swap(idle_);
    }
    // Idle workers are woken without a job; busy ones finish the waiting jobs and then end. A job
    // that enters a wait meanwhile may still add a worker: the rounds go on until none is left.
    for (Worker* worker : idle) worker->wake.give();
    for (;;) {
        std::vector<std::unique_ptr<Worker>> round;
        {
            MutexLock lock(mutex_);
            for (auto* list : {&workers_, &ended_})
                for (auto& worker : *list) round.push_back(std::move(worker));
            workers_.clear();
            ended_.clear();
        }
        if (round.empty()) return;
        for (auto& worker : round) worker->thread.join();
    }
}

WorkerPool::Counts WorkerPool::counts() const {
    MutexLock lock(mutex_);
    return {threads_, in_regions_, waiting_.size()};
}

bool WorkerPool::wait_for(const std::function<bool(const Counts&)>& done, std::chrono::milliseconds limit) const {
    MutexLock lock(mutex_);
    return changed_.wait_for(lock.native(), limit, [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
        return done(Counts{threads_, in_regions_, waiting_.size()});
    });
}

void WorkerPool::check_counts() const {
    assert(in_regions_ <= threads_ && threads_ <= max_threads_);
    assert(idle_.size() + in_regions_ <= threads_);
    assert(idle_.empty() || waiting_.empty());
}

bool in_blocking_region() noexcept { return current.depth > 0; }

BlockingRegion::BlockingRegion() noexcept {
    if (!current.pool) return;
    if (current.depth == 0) {
        try {
            current.pool->enter_wait();
            pool_ = current.pool;
        } catch (...) {
            // Not counted: the wait keeps its thread's place, as a wait beyond the bound does.
        }
    }
    ++current.depth;
}

BlockingRegion::~BlockingRegion() {
    if (!current.pool) return;
    --current.depth;
    if (pool_) pool_->leave_wait();
}

}  // namespace zelvantas::remoting
