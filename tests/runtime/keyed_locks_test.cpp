// Keyed locks: a call for a key that another call holds waits, counted as queued, until the
// holder lets go; calls for other keys go on at once.
#include "runtime/keyed_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace zelvantas::runtime
