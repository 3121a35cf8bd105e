#include "runtime/work_places.hpp"

#include "platform/system/error.hpp"

namespace zelvantas::runtime {

WorkPlaces::Place WorkPlaces::take_or_refuse(const char* refusal) {
    Place place = take();
    if (!place) throw Error(refusal);
    return place;
}

}  // namespace zelvantas::runtime
