// A wake-up is taken once per give(), whether it came before the wait, while the taker still
// looks for it awake, or once it sleeps; a wait that is not given one ends with its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/system/wake.hpp"

namespace zelvantas {
namespace {

using namespace std::chrono_literals;

TEST(Wake, EachWakeUpIsTakenOnceWhenEverItCame) {
    struct Case {
        std::string when;
        std::chrono::milliseconds given_after;  // negative: given before the wait begins
        std::chrono::milliseconds spin;
    };
    for (const Case& c : {Case{"before the wait", -1ms, 100ms},
                          Case{"while the taker looks awake", 20ms, 10'000ms},
                          Case{"once the taker sleeps", 50ms, 1ms},
                          Case{"to a taker that never looks awake", 20ms, 0ms}}) {
        SCOPED_TRACE(c.when);
        Wake wake;
        if (c.given_after < 0ms) wake.give();
        std::thread giver([&] {
            if (c.given_after < 0ms) return;
            std::this_thread::sleep_for(c.given_after);
            wake.give();
        });
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(wake.take_within(60s, c.spin));
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the wake-up was not seen as it came";
        giver.join();
        EXPECT_FALSE(wake.take_within(0ms, c.spin)) << "one give() was taken twice";
    }
}

TEST(Wake, AWaitThatIsNotGivenAWakeUpEndsWithItsBound) {
    Wake wake;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(wake.take_within(30ms, 10'000ms));  // the look awake ends with the wait too
    EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    wake.give();
    wake.give();
    EXPECT_TRUE(wake.take_within(0ms, 1ms));
    EXPECT_TRUE(wake.take_within(0ms));
}

}  // namespace
}  // namespace zelvantas
