#include "runtime/work_places.hpp"

#include "platform/remoting/blocking_region.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::runtime {

WorkPlaces::Place WorkPlaces::take(const std::string& key) {
    MutexLock lock(mutex_);
    const bool counted = max_per_key_ > 0;
    if (counted) {
        int& calls = by_key_[key];
        if (calls >= max_per_key_) return Place(nullptr, {});
        ++calls;
    }
    const auto refuse = [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
        if (counted) leave(key);
        return Place(nullptr, {});
    };
    if (free_ == 0) {
        if (waiting_ >= max_waiting_) return refuse();
        ++waiting_;
        bool freed = false;
        {
            // The line is bounded: its callers give their workers' places while they wait.
            const remoting::BlockingRegion region;
            freed = given_back_.wait_for(lock.native(), max_wait_,
                                         [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return free_ > 0; });
        }
        --waiting_;
        if (!freed) return refuse();
    }
    --free_;
    return Place(this, counted ? key : std::string());
}

WorkPlaces::Place WorkPlaces::take_or_refuse(const char* refusal, const std::string& key) {
    Place place = take(key);
    if (!place) throw Error(refusal);
    return place;
}

void WorkPlaces::leave(const std::string& key) {
    if (max_per_key_ == 0) return;
    const auto found = by_key_.find(key);
    if (found != by_key_.end() && --found->second == 0) by_key_.erase(found);
}

}  // namespace zelvantas::runtime
