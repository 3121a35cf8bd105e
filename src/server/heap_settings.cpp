/*
 * Sets glibc's allocator limits for the process, and runs a thread that sleeps, compares the free
 * heap memory with a low-water mark and trims the heap when enough has gathered.
 */
#include "server/heap_settings.hpp"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>

#include "platform/system/mutex.hpp"

namespace zelvantas::server {

void tune_heap() {
    // hardware_concurrency() may answer 0 when the count is unknown; max makes that one core, so 2
    // arenas, while 8 cores give 16.
    mallopt(M_ARENA_MAX, kArenasPerCore * int(std::max(1u, std::thread::hardware_concurrency())));
    mallopt(M_MMAP_THRESHOLD, int(kMappedFrom));
    mallopt(M_TRIM_THRESHOLD, int(kKeptFree));
}

HeapSweeper::HeapSweeper(std::chrono::milliseconds interval)
    : thread_([interval](const std::stop_token& stop) {
          Mutex mutex;  // guards nothing: the sleep's wait needs a lock to let go of
          std::condition_variable_any sleep;
          MutexLock lock(mutex);
          std::size_t free_since = mallinfo2().fordblks;  // the least free memory since the last give-back
          while (!sleep.wait_for(lock, stop, interval, [] { return false; }) && !stop.stop_requested()) {
              const std::size_t free_now = mallinfo2().fordblks;
              // With the mark at 10 MiB, 20 MiB free gives nothing back and 26 MiB does. A lower
              // reading moves the mark down, so growth is measured from the lowest point.
              if (free_now < free_since + kWorthGivingBack) {
                  free_since = std::min(free_since, free_now);
                  continue;
              }
              malloc_trim(0);
              free_since = mallinfo2().fordblks;
          }
      }) {}

}  // namespace zelvantas::server
