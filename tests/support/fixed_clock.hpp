#pragma once
// A clock that always reads the same time: what tests give a server or a component.
#include "platform/system/ole_date.hpp"

namespace zelvantas::testing {

class FixedClock final : public Clock {
public:
    explicit FixedClock(CivilTime at) : at_(at) {}
    CivilTime now() const override { return at_; }

private:
    CivilTime at_;
};

}  // namespace zelvantas::testing
