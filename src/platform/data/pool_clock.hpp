#pragma once
// The time by which the connection pool measures how long a caller has waited for a connection
// and how long a connection has been idle. The pool takes it as a setting, so that tests can run
// those waits in virtual time.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zelvantas::data {

class PoolClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~PoolClock() = default;
    virtual time_point now() const = 0;
    // Waits on `returned` (with `lock` held) until it is notified or `deadline`, as this clock
    // reads it, has come. It may return earlier: the caller looks again and waits again if needed.
    virtual void wait_until(std::condition_variable& returned, std::unique_lock<std::mutex>& lock,
                            time_point deadline) = 0;
};

// Real time: the steady clock.
std::shared_ptr<PoolClock> real_time_pool_clock();

}  // namespace zelvantas::data
