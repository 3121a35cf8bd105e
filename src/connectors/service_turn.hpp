#pragma once
// A call's turn for a key (a card at the gateway, a bank transaction, an airtime group, an
// invoice at the node service) in front of an outside service. Waiting for the turn is waiting for
// the service: the call first takes one of the service's places (which then serves its own wait
// for the service too), so the calls lined up behind one key count against the service's bound
// with those at the service, and a call over it gets no turn and waits for nothing.
//
// A call waits for its turn at most the service's time limit and kWorkAroundARequest: the call
// ahead of it ends within that time, so a call still waiting then is behind several others, whose
// callers are likely gone, and it gives its place up rather than wait for the whole line (up to
// the bound times the limit).
// Used by the thread that made it.
#include <chrono>
#include <optional>
#include <string>

#include "connectors/waiting_place.hpp"
#include "runtime/keyed_locks.hpp"

namespace zelvantas::connectors {

class ServiceTurn {
public:
    // What the call holding the turn may spend on the database besides its wait for the service:
    // its reads and writes before and after the request, each waiting up to 10 s for a connection.
    static constexpr std::chrono::seconds kWorkAroundARequest{10};

    // `bound`: the service's runtime::WaitingBound or runtime::SiblingEndpoint; `time_limit`: how
    // long the service may take to answer a call.
    template <class Bound>
    ServiceTurn(runtime::KeyedLocks& locks, std::string key, const Bound& bound, std::chrono::milliseconds time_limit)
        : place_(bound) {
        if (place_) turn_.emplace(locks, std::move(key), time_limit + kWorkAroundARequest);
        if (turn_ && !*turn_) turn_.reset();
    }
    // Whether the call has its turn (false: the service's places were all taken, or the calls
    // ahead for the same key held it past the time above).
    explicit operator bool() const { return turn_.has_value(); }

private:
    WaitingPlace place_;
    std::optional<runtime::KeyedLocks::Guard> turn_;  // let go before the place
};

}  // namespace zelvantas::connectors
