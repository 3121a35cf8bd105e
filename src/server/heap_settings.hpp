#pragma once
// How the C library's heap treats freed memory in the server process: set once at start, before
// any thread runs, and swept by a thread of its own while the server runs.
#include <chrono>
#include <cstddef>
#include <thread>

namespace zelvantas::server {

// Large buffers (request and reply bodies, inflated messages, long lists) go back to the system
// when freed: glibc's threshold otherwise grows with each large buffer freed, and a burst of large
// requests would leave hundreds of megabytes in the heap. Freed small blocks, however, stay in the
// heap up to a generous amount: a database connection drops its page cache (megabytes of small
// blocks) whenever another connection wrote, and giving that memory back to the kernel on every
// call cost a system call and a TLB flush on every processor each time.
void tune_heap();

// Gives the heap's free memory back to the kernel from time to time, so that what a burst of
// calls freed (their small blocks, the page caches of the database connections closed when idle)
// does not stay with the process until the next burst: the free pages inside every arena and the
// free top of the main one. (The free top of the other arenas stays: the C library shrinks those
// only past the trim threshold above.) Each sweep looks at the free memory of the heap; it gives
// back only when that grew by kWorthGivingBack since the last time, so a busy server is not made
// to fault in again, sweep after sweep, what its calls keep reusing.
class HeapSweeper {
public:
    static constexpr std::size_t kWorthGivingBack = std::size_t{16} << 20;

    explicit HeapSweeper(std::chrono::milliseconds interval = std::chrono::seconds(10));
    // Ends the sweeps (at once, whatever the interval).
    ~HeapSweeper() = default;
    HeapSweeper(const HeapSweeper&) = delete;
    HeapSweeper& operator=(const HeapSweeper&) = delete;

private:
    std::jthread thread_;
};

}  // namespace zelvantas::server
