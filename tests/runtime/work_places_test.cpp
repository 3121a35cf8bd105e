// Places for costly work and their line: who is served next when a place is given back, and who
// is refused when the line is full.
#include "runtime/work_places.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/mutex.hpp"
#include "support/eventually.hpp"

namespace zelvantas::runtime {
namespace {

using Line = WorkPlaces::Line;

// One place, held by the test; callers join the line one after the other, each by its key.
class OnePlace {
public:
    OnePlace(Line line, int max_waiting) : places_(1, max_waiting, std::chrono::minutes(1), line) {
        held_.emplace(places_.take("holder"));
    }
    ~OnePlace() { callers_.clear(); }

    // A caller of `key` that takes a place, notes its name (or "refused") and gives the place back.
    void join(const std::string& name, const std::string& key) {
        const int waiting = places_.waiting();
        const std::size_t refused_before = refused().size();
        callers_.emplace_back([this, name, key] {
            const WorkPlaces::Place place = places_.take(key);
            MutexLock lock(mutex_);
            (place ? served_ : refused_).push_back(name);
        });
        EXPECT_TRUE(testing::eventually([&] { return places_.waiting() > waiting || refused().size() > refused_before; }))
            << name;
    }
    // The test's place given back; every caller served or refused.
    void release() {
        held_.reset();
        callers_.clear();
    }
    std::vector<std::string> served() {
        MutexLock lock(mutex_);
        return served_;
    }
    std::vector<std::string> refused() {
        MutexLock lock(mutex_);
        return refused_;
    }
    WorkPlaces& places() { return places_; }

private:
    WorkPlaces places_;
    std::optional<WorkPlaces::Place> held_;
    Mutex mutex_;
    std::vector<std::string> served_ GUARDED_BY(mutex_);
    std::vector<std::string> refused_ GUARDED_BY(mutex_);
    std::vector<std::jthread> callers_;
};

struct Joining {
    std::string name;
    std::string key;
};

struct LineCase {
    const char* what;
    Line line;
    int max_waiting;
    std::vector<Joining> joining;
    std::vector<std::string> refused;  // in the order refused
    std::vector<std::string> served;   // in the order served once the place is given back
};

class WorkPlacesLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(WorkPlacesLine, ServesAndRefusesInItsOrder) {
    const LineCase& c = GetParam();
    OnePlace one(c.line, c.max_waiting);
    for (const Joining& joining : c.joining) one.join(joining.name, joining.key);
    EXPECT_EQ(one.refused(), c.refused);
    one.release();
    EXPECT_EQ(one.served(), c.served);
    EXPECT_EQ(one.places().taken(), 0);
    EXPECT_EQ(one.places().waiting(), 0);
}

const LineCase kLineCases[] = {
    {"FirstComeServesInOrder", Line::first_come, 8,
     {{"a1", "A"}, {"a2", "A"}, {"b1", "B"}},
     {},
     {"a1", "a2", "b1"}},
    {"FirstComeRefusesOverTheLine", Line::first_come, 2,
     {{"a1", "A"}, {"a2", "A"}, {"b1", "B"}},
     {"b1"},
     {"a1", "a2"}},
    {"SharedByKeyGoesRoundTheKeys", Line::shared_by_key, 8,
     {{"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}, {"b2", "B"}, {"c1", "C"}},
     {},
     {"a1", "b1", "c1", "a2", "b2", "a3"}},
    // Two keys fill the line: a third key's caller takes the place of the newest caller of the
    // key with the most, and is served after one caller of each.
    {"SharedByKeyMakesRoomForAKeyWithFewer", Line::shared_by_key, 4,
     {{"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}, {"c1", "C"}},
     {"a3"},
     {"a1", "b1", "c1", "a2"}},
    // A key whose callers would then outnumber the others' gets no room.
    {"SharedByKeyRefusesWhenEveryKeyHasItsShare", Line::shared_by_key, 2,
     {{"a1", "A"}, {"b1", "B"}, {"c1", "C"}, {"a2", "A"}},
     {"c1", "a2"},
     {"a1", "b1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WorkPlacesLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(WorkPlaces, ACallerWhoseWaitIsOverLeavesTheLine) {
    WorkPlaces places(1, 4, std::chrono::milliseconds(1), Line::shared_by_key);
    const WorkPlaces::Place held = places.take("A");
    EXPECT_FALSE(places.take("B"));
    EXPECT_EQ(places.waiting(), 0);
    EXPECT_EQ(places.taken(), 1);
}

}  // namespace
}  // namespace zelvantas::runtime
