#pragma once
// How a caller that waits for an asynchronous answer paces itself: a pause before each question to
// the proxy, and the time by which it measures its wait. Callers take the clock as a setting, so
// that tests can run the waits of minutes in virtual time.
#include <chrono>
#include <memory>

#include "platform/remoting/async_proxy.hpp"

namespace zelvantas::remoting {

class PollClock {
public:
    virtual ~PollClock() = default;
    // Lets `interval` pass before `proxy` is asked again.
    virtual void pause(std::chrono::milliseconds interval, const AsyncInterface& proxy) = 0;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

// Real time: a pause sleeps the interval; now() reads the steady clock.
std::shared_ptr<PollClock> real_time_poll_clock();

}  // namespace zelvantas::remoting
