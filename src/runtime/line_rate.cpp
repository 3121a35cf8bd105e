#include "runtime/line_rate.hpp"

namespace zelvantas::runtime {

LineRate::Admission LineRate::admit(const CivilTime& now) {
    CivilTime second = now;
    second.millisecond = 0;
    MutexLock lock(mutex_);
    if (second != second_) {
        second_ = second;
        written_ = 0;
    }
    if (written_ >= per_second_) {
        ++held_back_;
        return {};
    }
    ++written_;
    Admission admission{true, held_back_};
    held_back_ = 0;
    return admission;
}

}  // namespace zelvantas::runtime
