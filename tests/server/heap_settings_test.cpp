// The server's heap: threads share a bounded number of arenas; large buffers go back to the
// kernel when freed; small blocks freed by the thousand (a connection's dropped page cache) stay
// in the heap for the next call up to a bound, and a sweep gives back what a burst left inside it.
#include "server/heap_settings.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/resident_size.hpp"
#include "support/sanitizers.hpp"

namespace zelvantas::server {
namespace {

// AddressSanitizer replaces the C library's allocator, whose heap these tests watch.
#define SKIP_UNDER_ADDRESS_SANITIZER \
    if (testing::kAddressSanitizer) GTEST_SKIP() << "the C library's allocator is replaced by the sanitizer's"

int cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// The arenas of the process, as the C library reports them.
int arenas() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
    std::free(text);
    return count;
}

long resident_mib() { return long(testing::status_kib("VmRSS") / 1024); }

// `bytes` in blocks of `block` bytes, each written so that it is resident.
std::vector<void*> allocate(std::size_t bytes, std::size_t block) {
    std::vector<void*> blocks;
    blocks.reserve(bytes / block + 1);  // nothing else allocated between the blocks
    for (std::size_t total = 0; total < bytes; total += block) {
        blocks.push_back(std::malloc(block));
        std::memset(blocks.back(), 1, block);
    }
    return blocks;
}

TEST(HeapSettings, ThreadsShareABoundedNumberOfArenas) {
    SKIP_UNDER_ADDRESS_SANITIZER;
    tune_heap();
    // Many more threads than the bound meet at the allocator at once.
    const int threads = 6 * cores();
    std::latch allocated(threads), done(1);
    std::vector<void*> blocks(std::size_t(threads), nullptr);
    std::vector<std::jthread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            blocks[std::size_t(i)] = std::malloc(1000);
            allocated.count_down();
            done.wait();
            std::free(blocks[std::size_t(i)]);
        });
    allocated.wait();
    EXPECT_LE(arenas(), kArenasPerCore * cores());
    done.count_down();
}

// Threads that allocate and free buffers of every size a call uses (small blocks, request
// bodies, photos) leave the process about where it was, not at its peak.
TEST(HeapSettings, BuffersFreedAcrossThreadsGoBackToTheSystem) {
    SKIP_UNDER_ADDRESS_SANITIZER;
    tune_heap();
    const long start = resident_mib();
    constexpr int kThreads = 8;
    std::latch allocated(kThreads), done(1);
    std::vector<std::jthread> running;
    for (int i = 0; i < kThreads; ++i)
        running.emplace_back([&] {
            std::vector<void*> blocks;
            for (const std::size_t block : {4u << 10, 64u << 10, 200u << 10, 900u << 10}) {
                std::vector<void*> more = allocate(std::size_t{4} << 20, block);
                blocks.insert(blocks.end(), more.begin(), more.end());
            }
            allocated.count_down();
            done.wait();
            for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
        });
    allocated.wait();
    const long peak = resident_mib();
    ASSERT_GE(peak, start + 100);  // 8 threads with 16 MiB each
    done.count_down();
    running.clear();
    EXPECT_LE(resident_mib() - start, (peak - start) / 4) << "from " << start << " MiB to " << peak << " MiB";
}

TEST(HeapSettings, FreedSmallBlocksStayInTheHeapUpToABound) {
    SKIP_UNDER_ADDRESS_SANITIZER;
    tune_heap();
    struct Case {
        const char* what;
        std::size_t bytes;
        bool stays;
    };
    const Case cases[] = {
        {"a connection's page cache", std::size_t{2} << 20, true},
        {"more than the heap keeps free", std::size_t{16} << 20, false},
    };
    for (const Case& c : cases) {
        std::vector<void*> blocks = allocate(c.bytes, 64 * 1024);
        const std::size_t heap = mallinfo2().arena;
        for (void* block : blocks) std::free(block);
        if (c.stays) EXPECT_EQ(mallinfo2().arena, heap) << c.what;
        else EXPECT_LE(mallinfo2().arena + c.bytes - kKeptFree, heap) << c.what;
    }
}

TEST(HeapSettings, ASweepGivesBackWhatABurstFreed) {
    SKIP_UNDER_ADDRESS_SANITIZER;
    tune_heap();
    const HeapSweeper sweeper(std::chrono::milliseconds(10));
    std::vector<void*> blocks = allocate(std::size_t{48} << 20, 64 * 1024);
    const long peak = resident_mib();
    // All but the last: the freed memory stays inside the heap, below a block still in use.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
    EXPECT_TRUE(testing::eventually([&] { return resident_mib() + 32 < peak; }))
        << resident_mib() << " MiB of " << peak << " MiB";
    std::free(blocks.back());
}

}  // namespace
}  // namespace zelvantas::server
