// The calls' worker pool: jobs beyond the idle workers wait and all run; join() runs what waits.
#include "platform/remoting/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zelvantas::remoting {
namespace {

TEST(WorkerPool, JobsBeyondTheWorkersWaitAndAllRunBeforeJoinReturns) {
    constexpr int kJobs = 200;
    std::atomic<int> ran{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    WorkerPool pool(3);
    // The three workers are held, so the other jobs queue behind them.
    for (int i = 0; i < kJobs; ++i)
        pool.post([&, i] {
            if (i < 3) released.wait();
            ++ran;
        });
    release.set_value();
    pool.join();
    EXPECT_EQ(ran.load(), kJobs);
}

TEST(WorkerPool, IdleWorkersAreWokenForEachJob) {
    WorkerPool pool(4);
    for (int round = 0; round < 100; ++round) {
        std::promise<int> done;
        pool.post([&] { done.set_value(round); });
        EXPECT_EQ(done.get_future().get(), round);
    }
}

}  // namespace
}  // namespace zelvantas::remoting
