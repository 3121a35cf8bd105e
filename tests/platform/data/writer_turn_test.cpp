// The SQLite writers' turn: one holder at a time however many threads ask, every writer served
// within its bound, a turn given back on another thread than the one that took it, and a writer
// that cannot have the turn gives up at its bound. Then the same through the pool, on both
// drivers: many writers and readers at once lose no row and none of them fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/writer_turn.hpp"

namespace zelvantas::data {
namespace {

using std::chrono::milliseconds;

// Long enough never to end on a busy machine: a turn lost on its way to a waiter shows as a test
// that does not end, not as a refusal.
constexpr milliseconds kLongWait = std::chrono::minutes(1);

TEST(WriterTurn, OneHolderAtATimeAndEveryWriterServed) {
    constexpr int kThreads = 16;
    constexpr int kTurns = 2000;
    WriterTurn turn;
    std::atomic<int> holders{0};
    std::atomic<int> most_holders{0};
    std::atomic<int> refused{0};
    long long turns_taken = 0;  // written by the holder alone
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < kTurns; ++i) {
                if (!turn.take(kLongWait)) {
                    ++refused;
                    continue;
                }
                const int now = ++holders;
                for (int seen = most_holders.load(); now > seen && !most_holders.compare_exchange_weak(seen, now);) {
                }
                ++turns_taken;
                --holders;
                turn.give_back();
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(most_holders.load(), 1);
    EXPECT_EQ(turns_taken, static_cast<long long>(kThreads) * kTurns);
}

TEST(WriterTurn, AWriterGivesUpAtItsBoundAndGetsTheTurnGivenBackOnAnotherThread) {
    WriterTurn turn;
    ASSERT_TRUE(turn.take(milliseconds(0)));  // free: no wait at all
    bool taken_while_held = true;
    std::thread([&] { taken_while_held = turn.take(milliseconds(20)); }).join();
    EXPECT_FALSE(taken_while_held);

    bool taken_after = false;
    std::thread waiter([&] { taken_after = turn.take(kLongWait); });
    std::thread([&] { turn.give_back(); }).join();
    waiter.join();
    EXPECT_TRUE(taken_after);
    turn.give_back();
    EXPECT_TRUE(turn.take(milliseconds(0)));
    turn.give_back();
}

// Writers in transactions and readers beside them through one pool (fewer threads than
// connections, so that no call waits for the pool): every row written is there, no call failed
// (a turn kept after its transaction ended would leave the others "database is locked").
using ManyWriters = DataLayerTest;

TEST_P(ManyWriters, LoseNoRowAndNoneFails) {
    constexpr int kWriters = 6;
    constexpr int kReaders = 2;
    constexpr int kTransactions = 40;
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kTransactions; ++i) {
                try {
                    Connection connection = pool_->acquire();
                    Transaction transaction(connection);
                    for (int row = 0; row < 2; ++row)
                        connection.command("Inserta")
                            .param("Clave", "w" + std::to_string(w) + "-" + std::to_string(i) + "-" + std::to_string(row))
                            .param("Cantidad", row)
                            .execute();
                    transaction.commit();
                    insert("s" + std::to_string(w) + "-" + std::to_string(i));  // a write on its own
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            while (writing.load()) {
                try {
                    count();
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (int w = 0; w < kWriters; ++w) threads[std::size_t(w)].join();
    writing = false;
    for (std::size_t r = kWriters; r < threads.size(); ++r) threads[r].join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(), kWriters * kTransactions * 3);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ManyWriters, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
