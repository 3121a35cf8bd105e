#pragma once
// The bytes the calling thread has handed to the kernel's write calls (write, pwrite, writev and
// the like, to any file or socket) since it began, as the kernel counts them for each thread
// (/proc/thread-self/io, "wchar"). A bound on what one piece of work writes to the disk, whatever
// library does the writing, reads it before and while the work runs on the thread.
#include <cstdint>
#include <optional>

namespace zelvantas {

class ThreadWrites {
public:
    // Opens the count of the calling thread; only that thread may read it.
    ThreadWrites();
    ~ThreadWrites();
    ThreadWrites(const ThreadWrites&) = delete;
    ThreadWrites& operator=(const ThreadWrites&) = delete;

    // The bytes written so far; nullopt when the system keeps no such count.
    std::optional<std::uint64_t> bytes() const;

private:
    int fd_;
};

}  // namespace zelvantas
