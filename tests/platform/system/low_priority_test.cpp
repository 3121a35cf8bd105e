/*
 * Checks that at_low_priority runs its work on a separate thread, waits for it, and hands its
 * result or exception back to a caller whose own priority is unchanged.
 */
#include "platform/system/low_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace zelvantas {
namespace {

int nice_of_this_thread() {
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id reads the nice value of that one thread, so caller
    // and worker can differ.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(LowPriority, WorkRunsOnAnotherThreadAtTheLowPriorityAndTheCallerKeepsItsOwn) {
    const int callers_nice = nice_of_this_thread();
    const pid_t caller = ::gettid();
    pid_t worker = caller;
    const int workers_nice = at_low_priority([&] {
        worker = ::gettid();
        return nice_of_this_thread();
    });
    EXPECT_NE(worker, caller);
    // A higher nice value means a lower priority, so max expects a caller already nicer than
    // kLowPriorityNice to pass its own value on.
    EXPECT_EQ(workers_nice, std::max(callers_nice, kLowPriorityNice));
    EXPECT_EQ(nice_of_this_thread(), callers_nice);
}

TEST(LowPriority, GivesBackWhatTheWorkReturnsOrThrows) {
    EXPECT_EQ(at_low_priority([] { return std::string("hash"); }), "hash");
    int runs = 0;
    at_low_priority([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(at_low_priority([]() -> int { throw std::invalid_argument("not an image"); }), std::invalid_argument);
}

}  // namespace
}  // namespace zelvantas
