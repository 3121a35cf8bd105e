#pragma once
// How many lines of one kind a log takes per second of the server's clock, and how many bytes: a
// flood of failing calls leaves a bounded trace (and says how many lines it held back) instead of
// filling the disk. Thread-safe.
#include <cstddef>
#include "platform/system/mutex.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::runtime {

class LineRate {
public:
    LineRate(int lines_per_second, std::size_t bytes_per_second)
        : lines_per_second_(lines_per_second), bytes_per_second_(bytes_per_second) {}

    struct Admission {
        bool write = false;
        // Lines held back in the seconds before this one, told once with the first line written
        // after them.
        std::size_t held_back = 0;
    };
    // Whether a line of `bytes` bytes is written now: while this second has written fewer lines
    // than its share and the line fits in what is left of its bytes.
    Admission admit(const CivilTime& now, std::size_t bytes);

private:
    const int lines_per_second_;
    const std::size_t bytes_per_second_;
    Mutex mutex_;
    CivilTime second_ GUARDED_BY(mutex_){};
    int lines_ GUARDED_BY(mutex_) = 0;
    std::size_t bytes_ GUARDED_BY(mutex_) = 0;
    std::size_t held_back_ GUARDED_BY(mutex_) = 0;
};

}  // namespace zelvantas::runtime
