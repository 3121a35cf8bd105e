// Telling a process that still runs from one that has ended, on this machine and beyond it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/system/process_identity.hpp"

namespace zelvantas::process_identity {
namespace {

// The identity of a child process that has ended and been reaped.
std::string ended_process() {
    // The child has its own copy of memory after fork, so its identity can only come back through
    // the pipe.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string identity = this_process();
        (void)!::write(pipe_ends[1], identity.data(), identity.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string identity;
    char buffer[256];
    // Reads until end of file, which comes only once no write end is open; that is why the parent
    // closes its own copy first.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) identity.append(buffer, n);
    ::close(pipe_ends[0]);
    ::waitpid(child, nullptr, 0);
    // By now waitpid has reaped the child. Until then it would remain as a zombie that still holds
    // its process id.
    return identity;
}

TEST(ProcessIdentity, OnlyAProcessOfThisMachineThatEndedIsTakenForEnded) {
    std::istringstream self(this_process());
    std::string host, boot, pid, start;
    self >> host >> boot >> pid >> start;
    // The start time is the last of the four fields, so finding it filled proves that the others
    // were read too.
    ASSERT_FALSE(start.empty()) << this_process();
    const std::string child = ended_process();
    ASSERT_NE(child, this_process());

    struct Case {
        const char* what;
        std::string process;
        bool may_be_running;
    };
    // Each altered row changes one field of a live identity. Process ids are reused, so the start
    // time and boot must match as well. Another machine's process cannot be looked up from here
    // and therefore counts as possibly running.
    const std::vector<Case> cases = {
        {"this process", this_process(), true},
        {"a child that ended", child, false},
        {"this process id, started at another time", host + ' ' + boot + ' ' + pid + " 1", false},
        {"before the machine started again", host + " another-boot " + pid + ' ' + start, false},
        {"on another machine", "another-host " + boot + ' ' + pid + ' ' + start, true},
        {"nothing", "", false},
        {"not a process id", host + ' ' + boot + " ../self " + start, false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_be_running(c.process), c.may_be_running) << c.what;
}

}  // namespace
}  // namespace zelvantas::process_identity
