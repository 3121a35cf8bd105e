// The calls' worker pool: jobs beyond the idle workers wait and all run; join() runs what waits.
// Waits marked as blocking regions give their worker's place to another thread, within the bound.
#include "platform/remoting/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

namespace zelvantas::remoting {
namespace {

constexpr std::chrono::seconds kPatience{30};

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

// Jobs that wait in a blocking region until the test lets them go.
class Waits {
public:
    explicit Waits(WorkerPool& pool) : pool_(pool) {}
    // The jobs leave their waits before the latch they wait on goes.
    ~Waits() {
        release();
        pool_.wait_for([](const WorkerPool::Counts& c) { return c.waiting == 0; }, kPatience);
    }

    // Posts a job that waits in a region; returns once it is inside.
    void add() {
        const std::size_t count = ++added_;
        pool_.post([this] {
            const BlockingRegion region;
            released_.wait();
        });
        EXPECT_TRUE(pool_.wait_for([&](const WorkerPool::Counts& c) { return c.waiting == count; }, kPatience));
    }
    void release() {
        if (!done_) released_.count_down();
        done_ = true;
    }

private:
    WorkerPool& pool_;
    std::size_t added_ = 0;
    std::latch released_{1};
    bool done_ = false;
};

TEST(WorkerPool, ACallStillRunsWhileEveryWorkerWaitsInARegion) {
    WorkerPool pool(2, 4);
    Waits waits(pool);
    waits.add();
    waits.add();
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
    const WorkerPool::Counts counts = pool.counts();
    EXPECT_EQ(counts.waiting, 2u);
    EXPECT_LE(counts.threads, 4u);
}

TEST(WorkerPool, AJobWaitingInLineWhenAWorkerEntersARegionTakesItsPlaceAtOnce) {
    WorkerPool pool(1, 1);
    std::promise<void> started, queued_ran;
    std::latch go{1}, released{1};
    pool.post([&] {
        started.set_value();
        go.wait();
        const BlockingRegion region;
        released.wait();
    });
    ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
    pool.post([&] { queued_ran.set_value(); });
    EXPECT_EQ(pool.counts().queued, 1u);  // the only worker is busy outside a region
    go.count_down();
    EXPECT_EQ(queued_ran.get_future().wait_for(kPatience), std::future_status::ready);
    released.count_down();
    pool.join();  // the job has left its wait before the latches go
}

TEST(WorkerPool, WaitsBeyondTheBoundAddNoThread) {
    WorkerPool pool(1, 2);
    Waits waits(pool);
    waits.add();
    waits.add();
    waits.add();  // every thread the bound allows waits: 1 + 2
    EXPECT_EQ(pool.counts().threads, 3u);
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    const WorkerPool::Counts counts = pool.counts();
    EXPECT_EQ(counts.threads, 3u);
    EXPECT_EQ(counts.queued, 1u);
    waits.release();
    EXPECT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
    // Back to one runnable worker once the waits are over.
    EXPECT_TRUE(pool.wait_for([](const WorkerPool::Counts& c) { return c.threads == 1 && c.waiting == 0; }, kPatience));
}

TEST(WorkerPool, AWorkerBackFromItsWaitRetiresWhenThePoolRunsOverItsSize) {
    WorkerPool pool(1, 1);
    std::latch leave{1}, busy{1};
    std::promise<void> left;
    pool.post([&] {
        {
            const BlockingRegion region;
            leave.wait();
        }
        left.set_value();
    });
    ASSERT_TRUE(pool.wait_for([](const WorkerPool::Counts& c) { return c.waiting == 1; }, kPatience));
    // The waiting worker's place: a second thread, kept busy outside any region.
    std::promise<void> started;
    pool.post([&] {
        started.set_value();
        busy.wait();
    });
    ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(pool.counts().threads, 2u);
    leave.count_down();
    ASSERT_EQ(left.get_future().wait_for(kPatience), std::future_status::ready);
    // The first worker is back and done: it ends rather than take the next job, which waits for
    // the one runnable place.
    std::promise<void> third;
    pool.post([&] { third.set_value(); });
    EXPECT_TRUE(pool.wait_for([](const WorkerPool::Counts& c) { return c.threads == 1; }, kPatience));
    EXPECT_EQ(pool.counts().queued, 1u);
    busy.count_down();
    EXPECT_EQ(third.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST(WorkerPool, RegionsLeftByAnExceptionOrNestedCountOnce) {
    WorkerPool pool(1, 4);
    std::promise<WorkerPool::Counts> inside;
    std::promise<void> done;
    pool.post([&] {
        try {
            const BlockingRegion outer;
            const BlockingRegion inner;
            inside.set_value(pool.counts());
            throw std::runtime_error("the service failed");
        } catch (const std::runtime_error&) {
        }
        done.set_value();
    });
    EXPECT_EQ(inside.get_future().get().waiting, 1u);
    done.get_future().wait();
    EXPECT_TRUE(pool.wait_for([](const WorkerPool::Counts& c) { return c.waiting == 0; }, kPatience));
    // A region on a thread of no pool counts nowhere.
    const BlockingRegion elsewhere;
    EXPECT_EQ(pool.counts().waiting, 0u);
}

TEST(WorkerPool, JoinRunsTheJobsQueuedBehindWaitingWorkers) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(1, 1);
        Waits waits(pool);
        waits.add();
        waits.add();  // the bound's one extra thread waits too
        for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
        waits.release();
        pool.join();
    }
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace zelvantas::remoting
