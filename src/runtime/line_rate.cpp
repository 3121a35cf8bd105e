/*
 * Counts lines and bytes within one clock second, starting both counts anew when the second
 * changes.
 */
#include "runtime/line_rate.hpp"

namespace zelvantas::runtime {

LineRate::Admission LineRate::admit(const CivilTime& now, std::size_t bytes) {
    CivilTime second = now;
    second.millisecond = 0;
    MutexLock lock(mutex_);
    if (second != second_) {
        second_ = second;
        lines_ = 0;
        bytes_ = 0;
    }
    // The subtraction cannot wrap, because bytes_ never passes the limit; a sum could.
    if (lines_ >= lines_per_second_ || bytes > bytes_per_second_ - bytes_) {
        ++held_back_;
        return {};
    }
    ++lines_;
    bytes_ += bytes;
    Admission admission{true, held_back_};
    held_back_ = 0;
    return admission;
}

}  // namespace zelvantas::runtime
