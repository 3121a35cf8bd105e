// The count of bytes the calling thread wrote: it grows by this thread's writes to a file, and
// not by another thread's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/system/thread_writes.hpp"

namespace zelvantas {
namespace {

// Writes `bytes` bytes to a file of its own that is deleted at once.
void write_bytes(std::size_t bytes) {
    char name[] = "/tmp/thread-writes-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    const std::string block(bytes, 'w');
    EXPECT_EQ(::pwrite(fd, block.data(), block.size(), 0), ssize_t(block.size()));
    ::close(fd);
}

TEST(ThreadWrites, CountsTheBytesThisThreadWroteAndNoOtherThreads) {
    const ThreadWrites writes;
    const auto start = writes.bytes();
    if (!start) GTEST_SKIP() << "this system keeps no count of the bytes each thread writes";
    std::thread([] { write_bytes(4u << 20); }).join();
    EXPECT_LT(*writes.bytes() - *start, 1u << 20) << "another thread's writes";
    write_bytes(1u << 20);
    EXPECT_GE(*writes.bytes() - *start, 1u << 20);
    EXPECT_LT(*writes.bytes() - *start, 2u << 20);
}

}  // namespace
}  // namespace zelvantas
