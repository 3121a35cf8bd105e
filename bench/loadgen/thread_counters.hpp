#pragma once
// What the threads of the server did over a measurement, counted from outside: how often they
// were switched out (the voluntary and involuntary context switches of /proc/<pid>/task/*/status)
// and how many times they synced a file to the disk (fsync and fdatasync, counted by perf through
// the syscall tracepoints, when perf is there).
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

// Counts the syncs of a process while counting() is on: a perf process runs beside it for the
// object's life and counts only while enabled.
class SyncCounter {
public:
    explicit SyncCounter(pid_t pid);
    ~SyncCounter();
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    // Empty when the syncs are counted; else why not.
    const std::string& unavailable() const { return unavailable_; }
    // Counts from now on (true) or stops counting (false).
    void counting(bool on);
    // Ends the perf process and returns the syncs counted while on; nothing when perf failed.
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
