#pragma once
// One of a sibling endpoint's places for a call that waits for the sibling, held while the object
// lives. A wait may last the connector's whole deadline and holds a worker thread of the server,
// so the endpoint bounds how many calls wait at once; a call that finds no place does not ask.
#include <atomic>

#include "runtime/server_environment.hpp"

namespace zelvantas {

class WaitingPlace {
public:
    explicit WaitingPlace(const runtime::SiblingEndpoint& endpoint) : waiting_(*endpoint.waiting) {
        taken_ = waiting_.fetch_add(1) < endpoint.max_waiting || endpoint.max_waiting <= 0;
        if (!taken_) waiting_.fetch_sub(1);
    }
    ~WaitingPlace() {
        if (taken_) waiting_.fetch_sub(1);
    }
    WaitingPlace(const WaitingPlace&) = delete;
    WaitingPlace& operator=(const WaitingPlace&) = delete;
    // Whether a place was free.
    explicit operator bool() const { return taken_; }

private:
    std::atomic<int>& waiting_;
    bool taken_ = false;
};

}  // namespace zelvantas
