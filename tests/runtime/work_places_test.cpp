// Places for costly work and their line: who is served next when a place is given back, and who
// is refused when the line is full; whether a key is quiet and the count of its recent asks, which
// decide both.
#include "runtime/work_places.hpp"
#include "runtime/key_presence.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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
    // `before` runs on the places while the place is still free.
    OnePlace(Line line, int max_waiting, WorkPlaces::SteadyClock clock = std::chrono::steady_clock::now,
             const std::function<void(WorkPlaces&)>& before = {})
        : places_(1, max_waiting, std::chrono::minutes(1), line, std::move(clock)) {
        if (before) before(places_);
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

// On a clock that stands still: a window of asks that moved on while callers join would weigh
// the first ones less than the later ones of the same count.
TEST_P(WorkPlacesLine, ServesAndRefusesInItsOrder) {
    const LineCase& c = GetParam();
    const auto at = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    OnePlace one(c.line, c.max_waiting, [at] { return at; });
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
    // The key that asked least goes first; keys that asked as often take turns.
    {"SharedByKeyServesTheKeysThatAskedLeastFirst", Line::shared_by_key, 8,
     {{"a1", "A"}, {"a2", "A"}, {"b1", "B"}, {"c1", "C"}, {"c2", "C"}, {"d1", "D"}},
     {},
     {"b1", "d1", "a1", "c1", "a2", "c2"}},
    // Two keys fill the line: a third key's caller takes the place of the newest caller of the
    // key that asked most, and is served first.
    {"SharedByKeyMakesRoomForAKeyThatAskedLess", Line::shared_by_key, 4,
     {{"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}, {"c1", "C"}},
     {"a3"},
     {"b1", "c1", "a1", "a2"}},
    // A key that asked as often as every key in line, or more, gets no room.
    {"SharedByKeyRefusesWhenNoKeyAskedMore", Line::shared_by_key, 2,
     {{"a1", "A"}, {"b1", "B"}, {"c1", "C"}, {"a2", "A"}},
     {"c1", "a2"},
     {"b1", "a1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WorkPlacesLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.what); });

// A line of 16 that floods from many addresses keep full, each address asking again and again
// (on a clock that stands still): a user from a quiet address gets into the line, in the place of
// a flooding caller, and is served first.
struct Flood {
    int addresses;
    int asks_each;
};

class WorkPlacesFlood : public ::testing::TestWithParam<Flood> {};

TEST_P(WorkPlacesFlood, AUserFromAQuietAddressIsServedFirst) {
    const auto [addresses, asks_each] = GetParam();
    const auto at = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    OnePlace one(Line::shared_by_key, 16, [at] { return at; });
    for (int ask = 0; ask < asks_each; ++ask)
        for (int address = 0; address < addresses; ++address) one.join("flood", "10.0.0." + std::to_string(address));
    ASSERT_EQ(one.places().waiting(), 16);
    one.join("user", "10.1.0.1");
    EXPECT_EQ(one.places().waiting(), 16);
    EXPECT_EQ(one.refused(), std::vector<std::string>(std::size_t(addresses * asks_each - 16 + 1), "flood"));
    one.release();
    ASSERT_EQ(one.served().size(), 16u);
    EXPECT_EQ(one.served().front(), "user");
}

INSTANTIATE_TEST_SUITE_P(Addresses, WorkPlacesFlood,
                         ::testing::Values(Flood{1, 20}, Flood{2, 10}, Flood{20, 2}, Flood{64, 2}),
                         [](const auto& info) { return std::to_string(info.param.addresses) + "Addresses"; });

// As a sign-in flood meets it: the user at a quiet address signed in a few times in the last
// seconds, then callers at 20 addresses not seen before fill the line within a moment, asking
// again and again as a flood does, and the user asks again: having asked fewer times in the
// window, the user gets into the line and is served first.
TEST(WorkPlacesFlood, AUserWhoSignedInBeforeAFloodBeganIsServedFirst) {
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);  // a period's start
    std::atomic<std::chrono::steady_clock::time_point> now{start};
    const std::string user = "10.1.0.1";
    OnePlace one(Line::shared_by_key, 16, [&now] { return now.load(); }, [&](WorkPlaces& places) {
        for (int second = 0; second < 10; ++second) {
            now = start + std::chrono::seconds(second);
            EXPECT_TRUE(places.take(user));
        }
    });
    now = start + std::chrono::seconds(10);
    for (int ask = 0; ask < 8; ++ask)
        for (int address = 0; address < 20; ++address) one.join("flood", "10.0.0." + std::to_string(address));
    ASSERT_EQ(one.places().waiting(), 16);
    now = start + std::chrono::milliseconds(10'020);
    one.join("user", user);
    EXPECT_EQ(one.refused(), std::vector<std::string>(8 * 20 - 16 + 1, "flood"));
    one.release();
    ASSERT_EQ(one.served().size(), 16u);
    EXPECT_EQ(one.served().front(), "user");
}

// As a flood meets a slow line: callers at 16 addresses fill it, each having asked once (each
// asks again only once answered), and wait; two seconds on, a user who signed in twice in the
// window asks again. Their waits count as asks, so the user gets in, in the place of one of them
// (the first of those that asked as often), and is served first.
TEST(WorkPlacesFlood, CallersWhoWaitInLineAskAllAlong) {
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);  // a period's start
    std::atomic<std::chrono::steady_clock::time_point> now{start};
    const std::string user = "10.1.0.1";
    OnePlace one(Line::shared_by_key, 16, [&now] { return now.load(); }, [&](WorkPlaces& places) {
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(places.take(user));
    });
    now = start + std::chrono::milliseconds(500);
    for (int address = 0; address < 16; ++address) one.join("flood " + std::to_string(address), "10.0.0." + std::to_string(address));
    now = start + std::chrono::milliseconds(2500);
    one.join("user", user);
    EXPECT_EQ(one.refused(), std::vector<std::string>{"flood 0"});
    one.release();
    ASSERT_EQ(one.served().size(), 16u);
    EXPECT_EQ(one.served().front(), "user");
}

// As a flood from addresses not seen before meets a user who signed in now and then before it:
// the new addresses' callers fill the line, each having asked once, fewer times than the user in
// the window. The user's address had no caller for a second, so the user is quiet: it takes the
// place of one of them in the full line and, although its asks and its wait outnumber theirs when
// the place comes free, is served first. A flooding address that asks again the moment it is
// refused is not quiet.
TEST(WorkPlacesFlood, AQuietUserStandsBeforeNewAddressesThatAskedLess) {
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);  // a period's start
    std::atomic<std::chrono::steady_clock::time_point> now{start};
    const std::string user = "10.1.0.1";
    OnePlace one(Line::shared_by_key, 16, [&now] { return now.load(); }, [&](WorkPlaces& places) {
        for (int second = 0; second < 4; ++second) {
            now = start + std::chrono::seconds(second);
            EXPECT_TRUE(places.take(user));
        }
    });
    now = start + std::chrono::seconds(4);
    for (int address = 0; address < 16; ++address) one.join("flood " + std::to_string(address), "10.0.0." + std::to_string(address));
    one.join("user", user);
    one.join("flood 0 again", "10.0.0.0");
    EXPECT_EQ(one.refused(), (std::vector<std::string>{"flood 0", "flood 0 again"}));
    now = start + std::chrono::seconds(6);
    one.release();
    ASSERT_EQ(one.served().size(), 16u);
    EXPECT_EQ(one.served().front(), "user");
}

// A key is quiet when it has had no caller for a while before its next one comes, not too long for
// it to be known; nothing is known of a key not seen before or forgotten.
TEST(KeyPresence, AKeyIsQuietOnlyAfterAWhileWithNoCaller) {
    using std::chrono::milliseconds;
    KeyPresence presence(milliseconds(250), milliseconds(10'000));  // swept at 0, 15 and 50 s
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto at = [&](int ms) { return start + milliseconds(ms); };
    EXPECT_FALSE(presence.arrive("A", at(0))) << "not seen before";
    EXPECT_FALSE(presence.arrive("A", at(1000))) << "a caller still there";
    presence.leave("A", at(1000));
    EXPECT_FALSE(presence.arrive("A", at(1100))) << "the other caller still there";
    presence.leave("A", at(1200));
    presence.leave("A", at(1300));
    EXPECT_FALSE(presence.arrive("A", at(1549))) << "back too soon";
    presence.leave("A", at(1549));
    EXPECT_TRUE(presence.arrive("A", at(1799)));
    presence.leave("A", at(2000));
    EXPECT_TRUE(presence.arrive("A", at(11'999)));
    presence.leave("A", at(12'000));
    presence.leave("A", at(12'000));  // one more than it had: no harm
    EXPECT_FALSE(presence.arrive("B", at(15'000))) << "not seen before";
    EXPECT_FALSE(presence.arrive("A", at(22'000))) << "a stranger again";
    presence.leave("A", at(22'000));
    EXPECT_FALSE(presence.arrive("A", at(50'000))) << "forgotten";
}

// A key's asks count over a window of one period that moves with the clock: those of the present
// period whole, those of the period before as much as the window still covers; a key's first ask
// counts one, whenever it comes.
TEST(RecentUse, CountsTheAsksOfAWindowOfOnePeriod) {
    using std::chrono::milliseconds;
    RecentUse asks(milliseconds(5000));
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);  // a period's start
    for (int i = 0; i < 4; ++i) asks.note("A", start + milliseconds(1000));
    asks.note("B", start + milliseconds(6000));
    asks.note("C", start + milliseconds(4999));
    struct Case {
        int at_ms;
        double a, b, c;
    };
    for (const Case k : {Case{4999, 4, 0, 1}, Case{6000, 3.2, 1, 0.8}, Case{8750, 1, 1, 0.25},
                         Case{10'000, 0, 1, 0}, Case{16'000, 0, 0, 0}}) {
        const auto at = start + milliseconds(k.at_ms);
        EXPECT_NEAR(asks.asks("A", at), k.a, 1e-9) << k.at_ms;
        EXPECT_NEAR(asks.asks("B", at), k.b, 1e-9) << k.at_ms;
        EXPECT_NEAR(asks.asks("C", at), k.c, 1e-9) << k.at_ms;
    }
    EXPECT_EQ(asks.asks("D", start + milliseconds(21'000)), 0);
    // A forgotten key starts again from one ask.
    asks.note("A", start + milliseconds(21'000));
    EXPECT_EQ(asks.asks("A", start + milliseconds(21'000)), 1);
}

TEST(WorkPlaces, ACallerWhoseWaitIsOverLeavesTheLine) {
    WorkPlaces places(1, 4, std::chrono::milliseconds(1), Line::shared_by_key);
    const WorkPlaces::Place held = places.take("A");
    EXPECT_FALSE(places.take("B"));
    EXPECT_EQ(places.waiting(), 0);
    EXPECT_EQ(places.taken(), 1);
}

}  // namespace
}  // namespace zelvantas::runtime
