#pragma once
// Long computations that callers share (a password's hash, an image's decoding) run at a lower
// CPU priority than the server's other threads: while every core is busy, the short calls are
// scheduled first; on an idle machine the computation takes as long as before. Linux lets an
// unprivileged thread lower its own priority but not raise it back, so each computation gets a
// thread of its own.
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace zelvantas {

// The nice value of those threads (the others run at the process's, normally 0).
inline constexpr int kLowPriorityNice = 10;

// Lowers the calling thread's CPU priority to kLowPriorityNice (a thread already as low keeps its
// own); false when the system refused.
bool lower_this_thread_priority();

// Runs `work()` on a new thread at the low priority and waits for it: what it returns, or throws
// what it throws.
template <class Work>
std::invoke_result_t<Work&> at_low_priority(Work&& work) {
    std::packaged_task<std::invoke_result_t<Work&>()> task([&work] {
        lower_this_thread_priority();
        return work();
    });
    std::future<std::invoke_result_t<Work&>> result = task.get_future();
    std::thread(std::move(task)).join();
    return result.get();
}

}  // namespace zelvantas
