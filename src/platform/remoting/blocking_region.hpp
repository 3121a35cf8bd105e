#pragma once
// The mark a call puts on a wait that the worker pool should not count among its runnable threads.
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

// Whether this thread is inside a BlockingRegion of a worker pool: its call runs beside the
// pool's runnable workers, outside their count.
bool in_blocking_region() noexcept;

}  // namespace zelvantas::remoting
