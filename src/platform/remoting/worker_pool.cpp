#include "platform/remoting/worker_pool.hpp"

#include <algorithm>
#include <cassert>

namespace zelvantas::remoting {
namespace {

// The pool whose worker this thread is (or in whose place run_here() runs a call on it), how
// deep it is in blocking regions, and what it does before it waits.
struct CurrentWorker {
    WorkerPool* pool = nullptr;
    bool here = false;  // a call of run_here(), not a worker
    int depth = 0;
    const std::function<void()>* before_wait = nullptr;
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

std::size_t WorkerPool::places_taken() const { return threads_ - idle_.size() - in_regions_ + here_; }

WorkerPool::Worker* WorkerPool::add_worker(Job& job) {
    if (places_taken() >= runnable_ || threads_ + here_waiting_ >= max_threads_) return nullptr;
    reap();
    std::unique_ptr<Worker> worker;
    try {
        worker = std::make_unique<Worker>();
        worker->job = std::move(job);
        worker->thread = std::thread([this, w = worker.get(), idle = !worker->job] { run(*w, idle); });
    } catch (...) {
        if (worker && worker->job) job = std::move(worker->job);  // it stays with the caller
        return nullptr;
    }
    // A worker made without a job is idle from the start: run_here() finds its place free at once.
    if (!worker->job) idle_.push_back(worker.get());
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

std::vector<WorkerPool::Worker*> WorkerPool::start_waiting_jobs() {
    std::vector<Worker*> woken;
    while (!waiting_.empty() && places_taken() < runnable_) {
        if (idle_.empty()) {
            if (!add_worker(waiting_.front())) break;
        } else {
            woken.push_back(idle_.back());
            idle_.pop_back();
            woken.back()->job = std::move(waiting_.front());
        }
        waiting_.pop_front();
    }
    return woken;
}

void WorkerPool::post(Job job) {
    std::vector<Worker*> woken;
    {
        MutexLock lock(mutex_);
        waiting_.push_back(std::move(job));
        woken = start_waiting_jobs();
        check_counts();
    }
    for (Worker* worker : woken) worker->wake.release();
}

bool WorkerPool::run_here(const Job& job) {
    {
        MutexLock lock(mutex_);
        if (joining_ || !waiting_.empty() || places_taken() >= runnable_) return false;
        ++here_;
        check_counts();
    }
    const CurrentWorker outer = current;
    current = {this, true, 0, outer.before_wait};
    struct Leave {
        WorkerPool& pool;
        const CurrentWorker& outer;
        ~Leave() {
            current = outer;
            std::vector<Worker*> woken;
            {
                MutexLock lock(pool.mutex_);
                --pool.here_;
                woken = pool.start_waiting_jobs();
                pool.check_counts();
            }
            for (Worker* worker : woken) worker->wake.release();
        }
    } leave{*this, outer};
    job();
    return true;
}

void WorkerPool::run(Worker& worker, bool made_idle) {
    current.pool = this;
    Job job;
    if (made_idle) {
        if (!wait_for_job(worker, job)) return;
    } else {
        job = std::move(worker.job);  // handed over before the thread began
        worker.job = nullptr;
    }
    for (;;) {
        job();
        job = nullptr;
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
        // The next call in line, unless calls run here took every place meanwhile.
        if (!waiting_.empty() && places_taken() <= runnable_) {
            job = std::move(waiting_.front());
            waiting_.pop_front();
            check_counts();
            continue;
        }
        idle_.push_back(&worker);
        check_counts();
        lock.unlock();
        if (!wait_for_job(worker, job)) return;
    }
}

bool WorkerPool::wait_for_job(Worker& worker, Job& job) {
    worker.wake.acquire();
    MutexLock lock(mutex_);
    if (!worker.job) {  // woken by join()
        --threads_;
        check_counts();
        changed_.notify_all();
        return false;
    }
    job = std::move(worker.job);
    worker.job = nullptr;
    return true;
}

bool WorkerPool::enter_wait(bool here) {
    std::vector<Worker*> woken;
    {
        MutexLock lock(mutex_);
        if (!here) {
            ++in_regions_;
        } else if (threads_ + here_waiting_ < max_threads_) {
            --here_;
            ++here_waiting_;
        } else {
            return false;  // beyond the bound: the wait keeps its place
        }
        changed_.notify_all();
        // A call already waits for a worker: a thread takes this one's place at once.
        woken = start_waiting_jobs();
        check_counts();
    }
    for (Worker* worker : woken) worker->wake.release();
    return true;
}

void WorkerPool::leave_wait(bool here) {
    MutexLock lock(mutex_);
    if (here) {
        ++here_;
        --here_waiting_;
    } else {
        --in_regions_;
    }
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
    for (Worker* worker : idle) worker->wake.release();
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
    return {threads_, in_regions_, waiting_.size(), here_};
}

bool WorkerPool::wait_for(const std::function<bool(const Counts&)>& done, std::chrono::milliseconds limit) const {
    MutexLock lock(mutex_);
    return changed_.wait_for(lock.native(), limit, [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
        return done(Counts{threads_, in_regions_, waiting_.size(), here_});
    });
}

void WorkerPool::check_counts() const {
    assert(in_regions_ <= threads_ && threads_ + here_waiting_ <= max_threads_);
    assert(idle_.size() + in_regions_ <= threads_);
    assert(idle_.empty() || waiting_.empty() || places_taken() >= runnable_);
}

bool in_blocking_region() noexcept { return current.depth > 0; }

BlockingRegion::BlockingRegion() noexcept {
    if (!current.pool) return;
    if (current.depth == 0) {
        try {
            if (current.before_wait) (*current.before_wait)();
            if (current.pool->enter_wait(current.here)) pool_ = current.pool;
        } catch (...) {
            // Not counted: the wait keeps its thread's place, as a wait beyond the bound does.
        }
    }
    ++current.depth;
}

BlockingRegion::~BlockingRegion() {
    if (!current.pool) return;
    --current.depth;
    if (pool_) pool_->leave_wait(current.here);
}

BeforeBlocking::BeforeBlocking(const std::function<void()>& hand_on) noexcept : previous_(current.before_wait) {
    current.before_wait = &hand_on;
}

BeforeBlocking::~BeforeBlocking() { current.before_wait = previous_; }

}  // namespace zelvantas::remoting
