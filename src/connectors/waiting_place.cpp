#include "connectors/waiting_place.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace zelvantas::connectors {
namespace {

// The services (their counts of waiting calls) of which this thread holds a place.
thread_local std::vector<const std::atomic<int>*> held_here;

// How often a call over the bound looks for a free place while it may wait for one.
constexpr std::chrono::milliseconds kLookAgain{5};

bool take_place(int max_waiting, std::atomic<int>& waiting) {
    if (max_waiting <= 0) {
        waiting.fetch_add(1);
        return true;
    }
    for (int now = waiting.load(); now < max_waiting;)
        if (waiting.compare_exchange_weak(now, now + 1)) return true;
    return false;
}

}  // namespace

WaitingPlace::WaitingPlace(int max_waiting, std::atomic<int>& waiting, std::chrono::milliseconds place_wait)
    : waiting_(waiting) {
    if (std::find(held_here.begin(), held_here.end(), &waiting_) != held_here.end()) {
        taken_ = true;  // the call's own place, taken before
        return;
    }
    taken_ = take_place(max_waiting, waiting_);
    if (!taken_ && place_wait.count() > 0) {
        const remoting::BlockingRegion in_line;
        const auto until = std::chrono::steady_clock::now() + place_wait;
        while (!taken_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(kLookAgain);
            taken_ = take_place(max_waiting, waiting_);
        }
    }
    if (!taken_) return;
    try {
        held_here.push_back(&waiting_);
    } catch (...) {
        waiting_.fetch_sub(1);
        throw;
    }
    counted_ = true;
    region_.emplace();
}

WaitingPlace::~WaitingPlace() {
    if (!counted_) return;
    region_.reset();  // the thread's place back before the service's place
    held_here.erase(std::find(held_here.begin(), held_here.end(), &waiting_));
    waiting_.fetch_sub(1);
}

}  // namespace zelvantas::connectors
