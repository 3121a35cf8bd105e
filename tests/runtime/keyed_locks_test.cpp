// Keyed locks: a call for a key that another call holds waits, counted as queued, until the
// holder lets go, or gives up after its longest wait; calls for other keys go on at once.
#include "runtime/keyed_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace zelvantas::runtime {
namespace {

TEST(KeyedLocks, CallsForAHeldKeyQueueUntilTheHolderLetsGo) {
    KeyedLocks locks;
    std::optional<KeyedLocks::Guard> holder;
    holder.emplace(locks, "A");
    std::atomic<int> entered{0};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            const KeyedLocks::Guard turn = locks.lock("A");
            ++entered;
        });
    ASSERT_TRUE(testing::eventually([&] { return locks.queued() == 2; }));
    EXPECT_EQ(entered, 0);
    {
        const KeyedLocks::Guard other = locks.lock("B");  // another key: no wait
        EXPECT_EQ(locks.queued(), 2u);
    }
    holder.reset();
    waiters.clear();  // each takes its turn and lets go
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(locks.queued(), 0u);
}

TEST(KeyedLocks, AWaitWithALimitGivesUpWhileTheKeyIsStillHeld) {
    KeyedLocks locks;
    std::optional<KeyedLocks::Guard> holder;
    holder.emplace(locks, "A");
    {
        const KeyedLocks::Guard late(locks, "A", std::chrono::milliseconds(50));
        EXPECT_FALSE(late);
        EXPECT_EQ(locks.queued(), 0u);
    }
    // The holder's key is untouched by the one that gave up: a third call still waits for it.
    std::atomic<bool> entered{false};
    std::jthread next([&] {
        const KeyedLocks::Guard turn(locks, "A", std::chrono::seconds(60));
        entered = bool(turn);
    });
    ASSERT_TRUE(testing::eventually([&] { return locks.queued() == 1; }));
    EXPECT_FALSE(entered);
    holder.reset();
    next.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(KeyedLocks::Guard(locks, "A", std::chrono::milliseconds(0)));  // free: held at once
}

}  // namespace
}  // namespace zelvantas::runtime
