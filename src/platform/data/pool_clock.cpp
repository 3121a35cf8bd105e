/*
 * Reads the steady clock, so changes to the wall clock neither cut short nor stretch a wait.
 */
#include "platform/data/pool_clock.hpp"

namespace zelvantas::data {
namespace {

class RealTimePoolClock final : public PoolClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& returned, std::unique_lock<std::mutex>& lock,
                    time_point deadline) override {
        // Lets go of the lock while waiting and holds it again on return.
        returned.wait_until(lock, deadline);
    }
};

}  // namespace

std::shared_ptr<PoolClock> real_time_pool_clock() {
    static const auto clock = std::make_shared<RealTimePoolClock>();
    return clock;
}

}  // namespace zelvantas::data
