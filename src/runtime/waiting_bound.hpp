#pragma once
// How many calls of this server may wait at once for one outside service (the card gateway, the
// airtime service, the bank bridge, a sibling service). A wait may last the service's whole time
// limit and holds a thread (another runs the other calls meanwhile), so a service that hangs must
// not hold threads without end; a call over the bound does not ask and gets the operation's
// failure answer at once, unless the bound lets it wait a short time for a place to come free.
#include <atomic>
#include <chrono>
#include <memory>

namespace zelvantas::runtime {

struct WaitingBound {
    int max_waiting = 0;  // 0: no bound
    // The calls waiting now, shared by the copies of the bound.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
    // How long a call over the bound waits for a place before it is refused (0: not at all).
    std::chrono::milliseconds place_wait{0};
};

}  // namespace zelvantas::runtime
