#pragma once
// How many lines of one kind a log takes per second of the server's clock: a flood of failing
// calls leaves a bounded trace (and says how many lines it held back) instead of filling the disk.
// Thread-safe.
#include <cstddef>
#include "platform/system/mutex.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::runtime {

class LineRate {
public:
    explicit LineRate(int per_second) : per_second_(per_second) {}

    struct Admission {
        bool write = false;
        // Lines held back in the seconds before this one, told once with the first line written
        // after them.
        std::size_t held_back = 0;
    };
    Admission admit(const CivilTime& now);

private:
    const int per_second_;
    Mutex mutex_;
    CivilTime second_ GUARDED_BY(mutex_){};
    int written_ GUARDED_BY(mutex_) = 0;
    std::size_t held_back_ GUARDED_BY(mutex_) = 0;
};

}  // namespace zelvantas::runtime
