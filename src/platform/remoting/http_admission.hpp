#pragma once
// What the HTTP server lets in and for how long, besides its cap on connections served at once
// and the memory budget (MemoryBudget): the connections of each client address, the bound on
// connections still receiving their request, beyond which one of them is dropped (never a body
// arriving at the minimum rate), and when a body still arriving is given up.
#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>

#include "platform/remoting/http_server.hpp"
#include "platform/system/mutex.hpp"

namespace zelvantas::remoting {

// Connections open per client address, each address up to `most`. Thread-safe: every I/O thread
// counts in it.
class AddressCounts {
public:
    // 0: no cap, and nothing is counted.
    explicit AddressCounts(std::size_t most) : most_(most) {}
    AddressCounts(const AddressCounts&) = delete;
    AddressCounts& operator=(const AddressCounts&) = delete;

    // Counts one more connection from `address`; false, counting nothing, when the address
    // already has its most.
    bool take(const boost::asio::ip::address& address);
    void give(const boost::asio::ip::address& address);

private:
    const std::size_t most_;
    Mutex mutex_;
    std::map<boost::asio::ip::address, std::size_t> counts_ GUARDED_BY(mutex_);
};

// Where a connection still receiving its request stands, in the order in which they are dropped
// to make room.
enum class ReceivingStage {
    header,        // its header has not arrived whole, for kNewConnection or longer
    slow_body,     // its body arrives slower than the minimum rate
    new_header,    // accepted less than kNewConnection ago: a caller whose request may be on its way
    body_at_rate,  // its body arrives at the minimum rate or faster, or its first bytes are awaited:
                   // never dropped to make room
};

inline constexpr std::chrono::milliseconds kNewConnection{1000};

// A connection still receiving its request, as the rule that drops one to make room sees it.
class ReceivingConnection {
public:
    // Bytes that have arrived on its socket and are not read yet.
    virtual std::size_t bytes_waiting() = 0;
    virtual ReceivingStage stage(std::chrono::steady_clock::time_point now) = 0;
    // Drops the connection, which leaves its ReceivingList.
    virtual void abort() = 0;

protected:
    ~ReceivingConnection() = default;
};

// The bound on connections still receiving their request, over every I/O thread, and how many
// there are.
struct ReceivingBound {
    std::size_t most;
    std::atomic<std::size_t> count{0};
};

// One I/O thread's connections still receiving their request, the oldest first. Used only on
// that thread, so it needs no lock.
class ReceivingList {
public:
    using Place = std::list<std::weak_ptr<ReceivingConnection>>::iterator;

    // `shards`: the I/O threads whose lists share `bound`.
    ReceivingList(ReceivingBound& bound, std::size_t shards);
    ReceivingList(const ReceivingList&) = delete;
    ReceivingList& operator=(const ReceivingList&) = delete;

    Place enter(std::weak_ptr<ReceivingConnection> connection);
    void leave(Place place);
    // Over the bound, drops one of this list's connections with nothing waiting to be read (a
    // connection whose bytes wait is not the slow one, its thread is), the first stage of
    // ReceivingStage that has one, the one there longest in that stage. A body arriving at the rate
    // stays, however many silent connections come. Only a list that holds more than
    // its share of the bound drops, so that one holding few never drops a connection accepted a
    // moment ago because the other threads hold many.
    void drop_oldest();
    // Drops every connection of the list (the server stops).
    void drop_all();

private:
    ReceivingBound& bound_;
    const std::size_t share_;
    std::list<std::weak_ptr<ReceivingConnection>> connections_;
};

// Where a connection accepted at `accepted` stands by `now`: its header ended at `header_end` (the
// clock's epoch while it has not), and `arrived` bytes of its body have come since. A body is at the
// minimum rate while what arrived keeps up with it over kShortestRateSpan at least (a few bytes in
// the first milliseconds are no rate). A body none of which has come yet counts as at the rate for
// kFirstBytesAwaited after its header: its first bytes may still be on their way, however fast
// they are sent.
inline constexpr std::chrono::milliseconds kShortestRateSpan{100};
inline constexpr std::chrono::milliseconds kFirstBytesAwaited{1000};
ReceivingStage receiving_stage(const HttpServerOptions& options, std::chrono::steady_clock::time_point accepted,
                               std::chrono::steady_clock::time_point header_end,
                               std::chrono::steady_clock::time_point now, std::size_t arrived);

// When a body that has been arriving since `header_end` is given up if nothing more of it comes,
// `arrived` bytes of it having come by `now`: after the stall timeout, once it falls below the
// minimum rate after its grace, and in any case at the end of the read timeout.
std::chrono::steady_clock::time_point body_deadline(const HttpServerOptions& options,
                                                    std::chrono::steady_clock::time_point header_end,
                                                    std::chrono::steady_clock::time_point now, std::size_t arrived);

}  // namespace zelvantas::remoting
