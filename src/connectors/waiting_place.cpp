#include "connectors/waiting_place.hpp"

#include <algorithm>
#include <vector>

namespace zelvantas::connectors {
namespace {

// The services (their counts of waiting calls) of which this thread holds a place.
thread_local std::vector<const std::atomic<int>*> held_here;

}  // namespace

WaitingPlace::WaitingPlace(int max_waiting, std::atomic<int>& waiting) : waiting_(waiting) {
    if (std::find(held_here.begin(), held_here.end(), &waiting_) != held_here.end()) {
        taken_ = true;  // the call's own place, taken before
        return;
    }
    taken_ = waiting_.fetch_add(1) < max_waiting || max_waiting <= 0;
    if (!taken_) {
        waiting_.fetch_sub(1);
        return;
    }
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
