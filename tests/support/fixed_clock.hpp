#pragma once
// Clocks that tests give a server or a component: one that always reads the same time, and one
// the test moves.
#include <mutex>

#include "platform/system/ole_date.hpp"

namespace zelvantas::testing {

class FixedClock final : public Clock {
public:
    explicit FixedClock(CivilTime at) : at_(at) {}
    CivilTime now() const override { return at_; }

private:
    CivilTime at_;
};

class MovableClock final : public Clock {
public:
    explicit MovableClock(CivilTime at) : at_(at) {}
    CivilTime now() const override {
        std::lock_guard lock(mutex_);
        return at_;
    }
    void set(CivilTime at) {
        std::lock_guard lock(mutex_);
        at_ = at;
    }

private:
    mutable std::mutex mutex_;
    CivilTime at_;
};

}  // namespace zelvantas::testing
