/*
 * Decides which connections the HTTP server keeps when it is crowded and how long a body may take.
 * AddressCounts caps the open connections of each address under a lock. Each ReceivingList belongs
 * to one I/O thread and shares only an atomic count with the others; past the bound it picks a
 * victim by stage. The two functions at the end judge a body's progress from the bytes arrived
 * since its header ended.
 */
#include "platform/remoting/http_admission.hpp"

#include <algorithm>
#include <vector>

namespace zelvantas::remoting {

bool AddressCounts::take(const boost::asio::ip::address& address) {
    if (most_ == 0) return true;
    MutexLock lock(mutex_);
    std::size_t& count = counts_[address];
    // A new address starts at 0 and most_ is at least 1 here, so a refusal never leaves an empty
    // entry behind.
    if (count >= most_) return false;
    ++count;
    return true;
}

void AddressCounts::give(const boost::asio::ip::address& address) {
    if (most_ == 0) return;
    MutexLock lock(mutex_);
    const auto found = counts_.find(address);
    // Erasing at zero keeps the map to addresses that have connections open; an address not
    // counted is ignored.
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
}

// The division rounds down, and the minimum of 1 covers a small bound: 10 over 4 shards gives 2
// each, 2 over 4 gives 1. `shards` must not be 0.
ReceivingList::ReceivingList(ReceivingBound& bound, std::size_t shards)
    : bound_(bound), share_(std::max<std::size_t>(1, bound.most / shards)) {}

ReceivingList::Place ReceivingList::enter(std::weak_ptr<ReceivingConnection> connection) {
    ++bound_.count;
    // List iterators stay valid while other entries come and go, so leave() can erase by place
    // without a search. Each place may be given back only once.
    return connections_.insert(connections_.end(), std::move(connection));
}

void ReceivingList::leave(Place place) {
    connections_.erase(place);
    --bound_.count;
}

void ReceivingList::drop_oldest() {
    // With a bound of 100 over 4 shards, a list of 25 drops nothing even when the total is 130.
    if (bound_.count.load() <= bound_.most || connections_.size() <= share_) return;
    const auto now = std::chrono::steady_clock::now();
    // One pass, oldest first. A connection's socket is asked for its waiting bytes (a system call)
    // only when its stage goes before the best one found so far: a burst of new connections past
    // the bound costs the thread one look at each, not a call each, at every accept.
    std::shared_ptr<ReceivingConnection> chosen;
    // Starting from the last stage means a body at the rate is never chosen, and the >= below
    // keeps the older of two connections in the same stage.
    ReceivingStage chosen_stage = ReceivingStage::body_at_rate;
    for (const auto& entry : connections_) {
        auto connection = entry.lock();
        if (!connection) continue;
        const ReceivingStage stage = connection->stage(now);
        if (stage >= chosen_stage || connection->bytes_waiting() != 0) continue;
        chosen = std::move(connection);
        chosen_stage = stage;
        // No stage goes before this one, so the rest of the list need not be looked at.
        if (stage == ReceivingStage::header) break;
    }
    // Called only after the loop, because aborting makes the connection leave this list, which
    // could invalidate the loop's iterator.
    if (chosen) chosen->abort();
}

void ReceivingList::drop_all() {
    // Collected first for the same reason: an abort may erase entries. The shared pointers also
    // keep each connection alive until its turn.
    std::vector<std::shared_ptr<ReceivingConnection>> dropped;
    for (const auto& entry : connections_)
        if (auto connection = entry.lock()) dropped.push_back(std::move(connection));
    for (const auto& connection : dropped) connection->abort();
}

ReceivingStage receiving_stage(const HttpServerOptions& options, std::chrono::steady_clock::time_point accepted,
                               std::chrono::steady_clock::time_point header_end,
                               std::chrono::steady_clock::time_point now, std::size_t arrived) {
    if (header_end == std::chrono::steady_clock::time_point{})
        return now - accepted < kNewConnection ? ReceivingStage::new_header : ReceivingStage::header;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - header_end);
    if (arrived == 0 && elapsed < kFirstBytesAwaited) return ReceivingStage::body_at_rate;
    // Bytes times 1000 against rate times milliseconds compares bytes per second without dividing.
    // At a minimum of 1000, 50 bytes after 20 ms are judged over 100 ms: 50000 is below 100000, so
    // the body is slow. A minimum of 0 accepts any body.
    return arrived * 1000 >= options.min_body_rate * std::size_t(std::max(elapsed, kShortestRateSpan).count())
               ? ReceivingStage::body_at_rate
               : ReceivingStage::slow_body;
}

std::chrono::steady_clock::time_point body_deadline(const HttpServerOptions& options,
                                                    std::chrono::steady_clock::time_point header_end,
                                                    std::chrono::steady_clock::time_point now, std::size_t arrived) {
    // The read timeout is fixed from the header's end, while the stall limit counts from `now` and
    // so moves on with each later call.
    auto deadline = std::min(header_end + options.read_timeout, now + options.body_stall_timeout);
    if (options.min_body_rate > 0) {
        // When what has arrived falls below the minimum rate, if nothing more comes.
        const std::chrono::milliseconds earned(arrived * 1000 / options.min_body_rate);
        // At a minimum of 500, 2000 bytes earn 4000 ms from the header's end; a longer grace
        // replaces that, and an earlier deadline from above still wins.
        deadline = std::min(deadline, header_end + std::max(options.body_rate_grace, earned));
    }
    return deadline;
}

}  // namespace zelvantas::remoting
