#pragma once
// Waits for something that another thread or process brings about, looking again every 10 ms,
// for at most `limit`: far more than a busy machine needs, so that only a fault makes it run out,
// and a test that fails does not hang. Whether the condition came true.
#include <chrono>
#include <future>
#include <thread>

namespace zelvantas::testing {

template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whether the work behind `a` or `b` ended, within the same bound.
template <class A, class B>
bool either_ends(std::future<A>& a, std::future<B>& b) {
    const auto ended = [](auto& future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    return eventually([&] { return ended(a) || ended(b); });
}

}  // namespace zelvantas::testing
