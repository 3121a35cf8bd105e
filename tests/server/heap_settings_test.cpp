// The server's heap: small blocks freed by the thousand (a connection's dropped page cache) stay in
// the heap for the next call instead of going back to the kernel.
#include "server/heap_settings.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

namespace zelvantas::server {
namespace {

TEST(HeapSettings, FreedSmallBlocksStayInTheHeap) {
    tune_heap();
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) blocks.push_back(std::malloc(64 * 1024));  // 16 MiB of the heap
    const std::size_t heap = mallinfo2().arena;
    for (void* block : blocks) std::free(block);
    EXPECT_EQ(mallinfo2().arena, heap);
}

}  // namespace
}  // namespace zelvantas::server
