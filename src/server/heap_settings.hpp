#pragma once
// How the C library's heap treats freed memory in the server process: set once at start, before
// any thread runs, and swept by a thread of its own while the server runs.
#include <chrono>
#include <cstddef>
#include <thread>

namespace zelvantas::server {

// The heap keeps what a burst of calls freed only within bounds:
// - Threads share at most kArenasPerCore heaps (arenas) per core: glibc otherwise makes up to
//   eight per core as threads meet at the allocator, and each keeps its own free memory.
// - Buffers of kMappedFrom bytes or more (request and reply bodies, inflated messages, photos,
//   long lists) are mapped apart and go back to the system when freed.
// - The free top of a heap goes back once it exceeds kKeptFree. Below that it stays for the next
//   call: a database connection drops its page cache (a few megabytes of small blocks) whenever
//   another connection wrote, and handing that back to the kernel on every call would cost a
//   system call and a TLB flush on every processor each time.
inline constexpr int kArenasPerCore = 2;
inline constexpr std::size_t kMappedFrom = std::size_t{128} << 10;
inline constexpr std::size_t kKeptFree = std::size_t{4} << 20;
void tune_heap();

// Gives the heap's free memory back to the kernel from time to time, so that what a burst of
// calls freed (their small blocks, the page caches of the database connections closed when idle)
// does not stay with the process until the next burst: the free pages inside every arena and the
// free top of the main one. (The free top of the other arenas, up to kKeptFree each, stays: the C
// library shrinks those only past it.) Each sweep looks at the free memory of the heap; it gives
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
