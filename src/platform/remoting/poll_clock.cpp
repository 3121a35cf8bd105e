/*
 * Implements the poll clock on real time, blocking the calling thread for each pause, whatever the
 * proxy.
 */
#include "platform/remoting/poll_clock.hpp"

#include <thread>

namespace zelvantas::remoting {
namespace {

class RealTime final : public PollClock {
public:
    void pause(std::chrono::milliseconds interval, const AsyncInterface&) override {
        std::this_thread::sleep_for(interval);
    }
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<PollClock> real_time_poll_clock() {
    // Created on first use and shared by all callers, which works because RealTime has no state.
    static const auto clock = std::make_shared<RealTime>();
    return clock;
}

}  // namespace zelvantas::remoting
