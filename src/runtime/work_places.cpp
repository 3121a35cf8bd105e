#include "runtime/work_places.hpp"

#include "platform/remoting/blocking_region.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::runtime {

WorkPlaces::Place WorkPlaces::take() {
    MutexLock lock(mutex_);
    if (free_ == 0) {
        if (waiting_ >= max_waiting_) return Place(nullptr);
        ++waiting_;
        bool freed = false;
        {
            // The line is bounded: its callers give their workers' places while they wait.
            const remoting::BlockingRegion region;
            freed = given_back_.wait_for(lock.native(), max_wait_,
                                         [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return free_ > 0; });
        }
        --waiting_;
        if (!freed) return Place(nullptr);
    }
    --free_;
    return Place(this);
}

WorkPlaces::Place WorkPlaces::take_or_refuse(const char* refusal) {
    Place place = take();
    if (!place) throw Error(refusal);
    return place;
}

}  // namespace zelvantas::runtime
