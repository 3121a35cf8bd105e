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

// The pool's lock, held for one change of its counts; settle() ends every change under it.
class SCOPED_LOCKABLE WorkerPool::Change {
public:
    explicit Change(WorkerPool& pool) EXCLUSIVE_LOCK_FUNCTION(pool.mutex_) : pool_(pool), lock_(pool.mutex_) {}
    ~Change() UNLOCK_FUNCTION() { pool_.settle(); }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

private:
    WorkerPool& pool_;
    MutexLock lock_;
};

WorkerPool::WorkerPool(std::size_t runnable, std::size_t max_waiting)
    : runnable_(std::max<std::size_t>(1, runnable)), max_threads_(runnable_ + max_waiting) {
    Change change(*this);
    idle_.reserve(max_threads_);
    workers_.reserve(max_threads_);
    ended_.reserve(max_threads_);
    // The runnable workers wait idle from the start: run_here() finds their places free at once.
    for (std::size_t i = 0; i < runnable_; ++i) {
        Worker* worker = add_worker();
        if (!worker) break;  // no thread could be made: the ones made serve
        idle_.push_back(worker);
    }
}

WorkerPool::~WorkerPool() { join(); }

std::size_t WorkerPool::places_taken() const { return threads_ - idle_.size() - in_regions_ + here_; }

WorkerPool::Worker* WorkerPool::add_worker() {
    if (threads_ + here_waiting_ >= max_threads_) return nullptr;
    reap();
    try {
        auto worker = std::make_unique<Worker>();
        worker->thread = std::thread([this, w = worker.get()] { run(*w); });
        workers_.push_back(std::move(worker));  // never allocates: room for every thread was made
    } catch (...) {
        return nullptr;
    }
    ++threads_;
    return workers_.back().get();
}

void WorkerPool::end_worker(Worker& worker) {
    --threads_;
    const auto own = std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w.get() == &worker; });
    if (own == workers_.end()) return;  // join() holds it already
    ended_.push_back(std::move(*own));
    workers_.erase(own);
}

void WorkerPool::reap() {
    for (auto& worker : ended_) worker->thread.join();
    ended_.clear();
}

void WorkerPool::settle() {
    while (!waiting_.empty() && places_taken() < runnable_) {
        Worker* worker = nullptr;
        if (idle_.empty()) {
            worker = add_worker();
            if (!worker) break;
        } else {
            worker = idle_.back();
            idle_.pop_back();
        }
        worker->job = std::move(waiting_.front());
        waiting_.pop_front();
        worker->wake.release();
    }
    if (joining_ && waiting_.empty()) {
        for (Worker* worker : idle_) {
            end_worker(*worker);
            worker->wake.release();  // without a job: it ends
        }
        idle_.clear();
    }
    check_counts();
    changed_.notify_all();
}

void WorkerPool::post(Job job) {
    Change change(*this);
    waiting_.push_back(std::move(job));
}

bool WorkerPool::run_here(const Job& job) {
    {
        Change change(*this);
        if (joining_ || !waiting_.empty() || places_taken() >= runnable_) return false;
        ++here_;
    }
    const CurrentWorker outer = current;
    current = {this, true, 0, outer.before_wait};
    struct Leave {
        WorkerPool& pool;
        const CurrentWorker& outer;
        ~Leave() {
            current = outer;
            Change change(pool);
            --pool.here_;
        }
    } leave{*this, outer};
    job();
    return true;
}

void WorkerPool::run(Worker& worker) {
    current.pool = this;
    for (;;) {
        worker.wake.acquire();
        Job job = std::move(worker.job);  // none: join() ended the worker, counted out already
        worker.job = nullptr;
        if (!job) return;
        while (job) {
            job();
            job = nullptr;
            if (!after_job(worker, job)) return;
        }
    }
}

bool WorkerPool::after_job(Worker& worker, Job& job) {
    Change change(*this);
    // The worker's own place serves the next call in line, unless calls run here or back from
    // their waits took every place meanwhile.
    if (!waiting_.empty() && places_taken() <= runnable_) {
        job = std::move(waiting_.front());
        waiting_.pop_front();
        return true;
    }
    if (threads_ - in_regions_ > runnable_) {
        // Back from a wait while another thread took its place: the thread ends, and the place it
        // frees goes to a call in line.
        end_worker(worker);
        return false;
    }
    idle_.push_back(&worker);
    return true;
}

bool WorkerPool::enter_wait(bool here) {
    Change change(*this);
    if (!here) {
        ++in_regions_;
        return true;
    }
    if (threads_ + here_waiting_ >= max_threads_) return false;  // beyond the bound: it keeps its place
    --here_;
    ++here_waiting_;
    return true;
}

void WorkerPool::leave_wait(bool here) {
    Change change(*this);
    if (here) {
        ++here_;
        --here_waiting_;
    } else {
        --in_regions_;
    }
}

void WorkerPool::join() {
    {
        Change change(*this);
        if (joining_) return;
        joining_ = true;
    }
    // Idle workers end at once; busy ones finish the jobs in line and then end. A job that enters a
    // wait meanwhile may still add a worker: the rounds go on until none is left.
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
    return {threads_, in_regions_, waiting_.size(), here_, idle_.size()};
}

bool WorkerPool::wait_for(const std::function<bool(const Counts&)>& done, std::chrono::milliseconds limit) const {
    MutexLock lock(mutex_);
    return changed_.wait_for(lock.native(), limit, [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
        return done(Counts{threads_, in_regions_, waiting_.size(), here_, idle_.size()});
    });
}

void WorkerPool::check_counts() const {
    assert(in_regions_ <= threads_ && threads_ + here_waiting_ <= max_threads_);
    assert(idle_.size() + in_regions_ <= threads_);
    assert(idle_.empty() || waiting_.empty() || places_taken() >= runnable_);
    assert(idle_.empty() || !joining_ || !waiting_.empty());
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
