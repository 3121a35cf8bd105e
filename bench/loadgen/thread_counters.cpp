/*
 * Reads context-switch counts from /proc and getrusage, and counts chosen system calls by running
 * perf as a child process. The SyscallCounter constructor makes a temporary folder with two FIFOs,
 * forks perf and connects to it; counting() then sends it commands, and finish() stops it and sums
 * its output file. A step that fails in the constructor leaves its reason in unavailable_, after
 * which counting() does nothing and finish() returns nothing. The totals exist only once perf has
 * exited, so finish() has to come last.
 */
#include "thread_counters.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace zelvantas::loadgen {
namespace {

const char* events(Syscalls what) {
    switch (what) {
        case Syscalls::syncs: return "syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync";
        case Syscalls::round_trips: return "syscalls:sys_enter_sendto";
    }
    return "";
}

}  // namespace

std::optional<std::uint64_t> thread_switches(pid_t pid) {
    std::error_code ec;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
    if (ec) return std::nullopt;
    std::uint64_t switches = 0;
    for (const auto& task : tasks) {
        // A thread that ends while the folder is being walked leaves a stream that reads no lines,
        // so it adds nothing.
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // "voluntary_ctxt_switches:\t12" and "nonvoluntary_ctxt_switches:\t3"
            if (line.find("ctxt_switches:") == std::string::npos) continue;
            // strtoull skips the tab after the colon, so the two lines quoted above add 12 and 3,
            // making 15.
            switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    return switches;
}

std::uint64_t own_thread_switches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::uint64_t(usage.ru_nvcsw) + std::uint64_t(usage.ru_nivcsw);
}

// perf stat attached to the process, started with its counters off and switched through a control
// FIFO that acknowledges each command on another; its totals land in a file when it ends.
SyscallCounter::SyscallCounter(pid_t pid, Syscalls what) {
    char folder[] = "/tmp/loadgen-syscalls-XXXXXX";
    if (!::mkdtemp(folder)) {
        unavailable_ = "no folder for perf's control";
        return;
    }
    folder_ = folder;
    const std::string control = folder_ + "/control", acks = folder_ + "/acks", out = folder_ + "/counts";
    if (::mkfifo(control.c_str(), 0600) != 0 || ::mkfifo(acks.c_str(), 0600) != 0) {
        unavailable_ = "no FIFO for perf's control";
        return;
    }
    const std::string target = std::to_string(pid), fifos = "fifo:" + control + "," + acks;
    perf_ = ::fork();
    if (perf_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("perf", "perf", "stat", "-x,", "-e", events(what), "-p", target.c_str(), "-D", "-1", "--control",
                 fifos.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (perf_ < 0) {
        perf_ = 0;
        unavailable_ = "perf could not be started";
        return;
    }
    // Opening the FIFOs waits for perf to open its ends; a perf that fails first never does.
    control_ = ::open(control.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails until a reader has the FIFO open, so this retries for
    // up to 100 × 50 ms, about five seconds.
    for (int tries = 0; control_ < 0 && tries < 100; ++tries) {
        int status = 0;
        if (::waitpid(perf_, &status, WNOHANG) == perf_) {
            // perf has exited and been reaped here; zero keeps finish() from signalling a process
            // number that is no longer its child.
            perf_ = 0;
            break;
        }
        ::usleep(50'000);
        control_ = ::open(control.c_str(), O_WRONLY | O_NONBLOCK);
    }
    // Opening for reading succeeds without a writer when non-blocking. Both descriptors are made
    // blocking afterwards, so that command() waits for its acknowledgement.
    if (control_ >= 0) acks_ = ::open(acks.c_str(), O_RDONLY | O_NONBLOCK);
    if (control_ < 0 || acks_ < 0) {
        unavailable_ = "perf with the syscall tracepoints is not available (install linux-perf, run as root)";
        finish();
        return;
    }
    ::fcntl(control_, F_SETFL, 0);
    ::fcntl(acks_, F_SETFL, 0);
}

SyscallCounter::~SyscallCounter() {
    finish();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void SyscallCounter::command(const char* text) {
    if (control_ < 0) return;
    const std::string line = std::string(text) + "\n";
    // Without a complete command there is no acknowledgement to wait for, so the read is skipped.
    if (::write(control_, line.data(), line.size()) != ssize_t(line.size())) return;
    char ack[8];
    [[maybe_unused]] const ssize_t n = ::read(acks_, ack, sizeof ack);  // "ack\n"
}

void SyscallCounter::counting(bool on) { command(on ? "enable" : "disable"); }

std::optional<std::uint64_t> SyscallCounter::finish() {
    if (control_ >= 0) ::close(control_);
    if (acks_ >= 0) ::close(acks_);
    // The -1 values and the zero in perf_ make a second finish(), such as the destructor's,
    // harmless: it returns nothing.
    control_ = acks_ = -1;
    if (perf_ == 0) return std::nullopt;
    ::kill(perf_, SIGINT);
    // Waiting for perf to exit ensures that its totals are written before the file is read.
    int status = 0;
    ::waitpid(perf_, &status, 0);
    perf_ = 0;
    // "<count>,,<event>,..." per event; "<not counted>" when it never ran.
    std::ifstream counts(folder_ + "/counts");
    std::uint64_t calls = 0;
    int counted = 0;
    for (std::string line; std::getline(counts, line);) {
        if (line.find("syscalls:sys_enter_") == std::string::npos) continue;
        ++counted;
        // An event line of "<not counted>" parses as 0 but still raises counted, so it gives a
        // total of zero rather than nothing.
        calls += std::strtoull(line.c_str(), nullptr, 10);
    }
    if (counted == 0) return std::nullopt;
    return calls;
}

}  // namespace zelvantas::loadgen
