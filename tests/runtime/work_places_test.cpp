// Places for costly work and their line: who is served next when a place is given back, who is
// refused when the line is full, and who takes a place kept for quiet callers; whether a key is
// quiet and the count of its recent asks, which decide them.
#include "runtime/work_places.hpp"
#include "runtime/key_presence.hpp"
#include "runtime/server_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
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
        : places_(1, max_waiting, std::chrono::minutes(1), line, 0, std::move(clock)) {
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

// One place for every caller and one kept for quiet callers, on a clock the test moves; waits of
// a moment. Two users signed in once, an address asked again and again, a minute ago.
class WorkPlacesKept : public ::testing::Test {
protected:
    WorkPlacesKept() {
        for (const char* user : {"user 1", "user 2"}) EXPECT_TRUE(places.take(user));
        for (int ask = 0; ask < 3; ++ask) EXPECT_TRUE(places.take("flood"));
        now = start + std::chrono::minutes(1);
    }
    const std::chrono::steady_clock::time_point start =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::atomic<std::chrono::steady_clock::time_point> now{start};
    WorkPlaces places{1, 4, std::chrono::milliseconds(1), Line::shared_by_key, 1, [this] { return now.load(); }};
};

TEST_F(WorkPlacesKept, OnlyAQuietCallerTakesTheKeptPlace) {
    const WorkPlaces::Place held = places.take("holder");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held.kept());
    EXPECT_FALSE(places.take("flood")) << "an address that flooded and paused";
    EXPECT_FALSE(places.take("stranger")) << "an address not seen before";
    {
        const WorkPlaces::Place kept = places.take("user 1");
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept.kept());
        EXPECT_EQ(places.taken(), 2);
        EXPECT_FALSE(places.take("user 2")) << "the kept place is held";
    }
    now = now.load() + std::chrono::seconds(1);
    const WorkPlaces::Place kept = places.take("user 2");
    EXPECT_TRUE(kept && kept.kept());
}

// A kept place given back goes to a quiet caller in line, not to the others before it, and then
// stays free for the next quiet caller.
TEST_F(WorkPlacesKept, AKeptPlaceGivenBackGoesOnlyToAQuietCaller) {
    WorkPlaces waiting_places(1, 4, std::chrono::minutes(1), Line::shared_by_key, 1, [this] { return now.load(); });
    for (const char* user : {"user 1", "user 2"}) EXPECT_TRUE(waiting_places.take(user));
    now = now.load() + std::chrono::seconds(1);
    std::optional<WorkPlaces::Place> held(waiting_places.take("holder"));
    std::optional<WorkPlaces::Place> kept(waiting_places.take("user 1"));
    ASSERT_TRUE(kept->kept());
    std::atomic<bool> stranger_served{false}, user_served_kept{false};
    std::jthread stranger([&] { stranger_served = bool(waiting_places.take("stranger")); });
    ASSERT_TRUE(testing::eventually([&] { return waiting_places.waiting() == 1; }));
    std::jthread user([&] { user_served_kept = waiting_places.take("user 2").kept(); });
    ASSERT_TRUE(testing::eventually([&] { return waiting_places.waiting() == 2; }));
    kept.reset();
    user.join();
    EXPECT_TRUE(user_served_kept);
    EXPECT_EQ(waiting_places.waiting(), 1);
    EXPECT_EQ(waiting_places.taken(), 1) << "the kept place stays free";
    held.reset();
    stranger.join();
    EXPECT_TRUE(stranger_served);
}

// The sign-in places as the server makes them: a user who signed in a moment ago gets a place at
// once while a flood's work holds every other place, however long that work takes.
TEST(PasswordChecks, AQuietUserGetsAPlaceWhileAFloodHoldsEveryOther) {
    const std::shared_ptr<WorkPlaces> places = make_password_checks();
    EXPECT_TRUE(places->take("user"));
    std::vector<WorkPlaces::Place> flood;
    for (int i = 0; i < std::max(1, int(std::thread::hardware_concurrency()) / 2); ++i)
        flood.push_back(places->take("flood " + std::to_string(i)));
    std::this_thread::sleep_for(WorkPlaces::kQuietAfter + std::chrono::milliseconds(50));
    EXPECT_TRUE(places->take("user"));
}

// A key is quiet when it has had no caller for a while before its next one comes, is known (not
// forgotten) and none of its callers came sooner within the memory; nothing is known of a key not
// seen before.
class KeyPresenceTest : public ::testing::Test {
protected:
    // Quiet after 250 ms, known for 10 s, at most 3 keys known at once.
    KeyPresence presence{{std::chrono::milliseconds(250), std::chrono::milliseconds(10'000), 3}};
    static std::chrono::steady_clock::time_point at(int ms) {
        return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(ms);
    }
    // A caller of `key` that asks at `ms` and is done at once: whether the key was quiet.
    bool ask(const std::string& key, int ms) {
        const bool quiet = presence.arrive(key, at(ms));
        presence.leave(key, at(ms));
        return quiet;
    }
};

TEST_F(KeyPresenceTest, AKeyIsQuietAfterAWhileWithNoCallerUntilItIsForgotten) {
    EXPECT_FALSE(ask("A", 0)) << "not seen before";
    EXPECT_TRUE(ask("A", 1000));
    EXPECT_TRUE(ask("A", 10'999)) << "known for the memory's length";
    presence.leave("A", at(10'999));  // one more than it had: no harm
    EXPECT_FALSE(ask("A", 20'999)) << "a stranger again";
}

// A key whose caller came too soon, while another was there or just after one was done, is not
// quiet for the memory's length after, however long it pauses.
TEST_F(KeyPresenceTest, AKeyWhoseCallerCameTooSoonIsNotQuietForTheMemorysLength) {
    presence.arrive("B", at(0));
    EXPECT_FALSE(presence.arrive("B", at(1000))) << "a caller still there";
    presence.leave("B", at(1000));
    presence.leave("B", at(1000));
    ask("C", 751);
    EXPECT_FALSE(ask("C", 1000)) << "back within the quiet time";
    struct Step {
        int ms;
        bool quiet;
        const char* why;
    };
    for (const Step step : {Step{1500, false, "came too soon a moment ago"},
                            Step{10'999, false, "came too soon within the memory"},
                            Step{11'300, true, "the memory's length after"}})
        for (const char* key : {"B", "C"}) EXPECT_EQ(ask(key, step.ms), step.quiet) << key << ": " << step.why;
}

// Past the most keys known at once, the keys with no caller are forgotten; one with a caller is kept.
TEST_F(KeyPresenceTest, ForgetsTheKeysWithNoCallerPastItsBound) {
    ask("A", 0);
    presence.arrive("B", at(0));
    ask("C", 0);
    ask("D", 1000);  // three known: A and C are forgotten
    presence.leave("B", at(1000));
    EXPECT_TRUE(ask("B", 2000)) << "still known";
    EXPECT_FALSE(ask("A", 2000)) << "forgotten";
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
