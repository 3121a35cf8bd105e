#pragma once
// The mark a call puts on a wait that the worker pool should not count among its runnable threads.
#include <functional>

namespace zelvantas::remoting {

class WorkerPool;

// Marks the wait of a call on something other than the database (another service, the turn
// behind a call that waits for one): while it lives, the worker pool that runs this thread lets
// another thread take its place (see WorkerPool). Nothing on a thread
// of no pool; regions inside regions count once. Safe to leave by an exception; never raises.
class BlockingRegion {
public:
    BlockingRegion() noexcept;
    ~BlockingRegion();
    BlockingRegion(const BlockingRegion&) = delete;
    BlockingRegion& operator=(const BlockingRegion&) = delete;

private:
    WorkerPool* pool_ = nullptr;  // set when this region entered the pool's count
};

// While it lives, `hand_on` runs on this thread as a call of the pool's (a worker's, or one that
// WorkerPool::run_here runs) enters its outermost BlockingRegion, before the wait: an I/O thread
// that runs a call itself lets its other work go to another thread there. It must not raise.
class BeforeBlocking {
public:
    explicit BeforeBlocking(const std::function<void()>& hand_on) noexcept;
    ~BeforeBlocking();
    BeforeBlocking(const BeforeBlocking&) = delete;
    BeforeBlocking& operator=(const BeforeBlocking&) = delete;

private:
    const std::function<void()>* previous_;
};

// Whether this thread is inside a BlockingRegion of a worker pool: its call runs beside the
// pool's runnable workers, outside their count.
bool in_blocking_region() noexcept;

}  // namespace zelvantas::remoting
