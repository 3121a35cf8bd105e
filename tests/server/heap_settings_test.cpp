// The server's heap: small blocks freed by the thousand (a connection's dropped page cache) stay in
// the heap for the next call instead of going back to the kernel, until a sweep finds that much
// memory free and gives it back.
#include "server/heap_settings.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/eventually.hpp"
#include "support/sanitizers.hpp"

namespace zelvantas::server {
namespace {

// AddressSanitizer replaces the C library's allocator, whose heap these tests watch.
#define SKIP_UNDER_ADDRESS_SANITIZER \
    if (testing::kAddressSanitizer) GTEST_SKIP() << "the C library's allocator is replaced by the sanitizer's"

TEST(HeapSettings, FreedSmallBlocksStayInTheHeap) {
    SKIP_UNDER_ADDRESS_SANITIZER;
    tune_heap();
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) blocks.push_back(std::malloc(64 * 1024));  // 16 MiB of the heap
    const std::size_t heap = mallinfo2().arena;
    for (void* block : blocks) std::free(block);
    EXPECT_EQ(mallinfo2().arena, heap);
}

TEST(HeapSettings, ASweepGivesBackWhatABurstFreed) {
    SKIP_UNDER_ADDRESS_SANITIZER;
    tune_heap();
    const HeapSweeper sweeper(std::chrono::milliseconds(10));
    std::vector<void*> blocks;
    blocks.reserve(768);
    for (int i = 0; i < 768; ++i) blocks.push_back(std::malloc(64 * 1024));  // 48 MiB at the heap's top
    const std::size_t heap = mallinfo2().arena;
    // Last first: each block joins the free top of the heap, whenever the sweeps come.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
    EXPECT_TRUE(testing::eventually([&] { return mallinfo2().arena + HeapSweeper::kWorthGivingBack < heap; }))
        << mallinfo2().arena << " of " << heap;
}

}  // namespace
}  // namespace zelvantas::server
