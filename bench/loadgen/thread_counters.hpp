#pragma once
// What the threads of the server did over a measurement, counted from outside: how often they
// were switched out (the voluntary and involuntary context switches of /proc/<pid>/task/*/status),
// how many times they synced a file to the disk and how many round trips they made to PostgreSQL
// (counted by perf through the syscall tracepoints, when perf is there).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zelvantas::loadgen {

// The context switches of the threads the process has now; a thread that ended took its count
// with it. Nothing when the process cannot be read.
std::optional<std::uint64_t> thread_switches(pid_t pid);
// This process's context switches, its ended threads' included (getrusage).
std::uint64_t own_thread_switches();

// What a SyscallCounter counts: the process's syncs of a file to the disk (fsync, fdatasync), or
// its round trips to PostgreSQL (libpq sends each round trip's requests with one send(), the
// sendto system call; the server's HTTP answers go by sendmsg).
enum class Syscalls { syncs, round_trips };

// Counts system calls of a process while counting() is on: a perf process runs beside it for the
// object's life and counts only while enabled.
class SyscallCounter {
public:
    SyscallCounter(pid_t pid, Syscalls what);
    ~SyscallCounter();
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    // Empty when the calls are counted; else why not.
    const std::string& unavailable() const { return unavailable_; }
    // Counts from now on (true) or stops counting (false).
    void counting(bool on);
    // Ends the perf process and returns the calls counted while on; nothing when perf failed.
    std::optional<std::uint64_t> finish();

private:
    void command(const char* text);

    std::string folder_;
    pid_t perf_ = 0;
    int control_ = -1;
    int acks_ = -1;
    std::string unavailable_;
};

}  // namespace zelvantas::loadgen
