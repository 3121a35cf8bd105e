#pragma once
// Places of an outside service's bound taken as other calls hold them, while the object lives: a
// call of the test finds them taken. (A place a thread holds is its call's own: the same thread
// would be given it again, so a test cannot take them as connectors::WaitingPlace objects.)
#include "runtime/waiting_bound.hpp"

namespace zelvantas::testing {

class TakenPlaces {
public:
    TakenPlaces(const runtime::WaitingBound& bound, int count) : bound_(bound), count_(count) {
        bound_.waiting->fetch_add(count_);
    }
    ~TakenPlaces() { bound_.waiting->fetch_sub(count_); }
    TakenPlaces(const TakenPlaces&) = delete;
    TakenPlaces& operator=(const TakenPlaces&) = delete;

    // One of them is given back.
    void give_one_back() {
        bound_.waiting->fetch_sub(1);
        --count_;
    }

private:
    runtime::WaitingBound bound_;
    int count_;
};

}  // namespace zelvantas::testing
