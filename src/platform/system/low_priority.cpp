#include "platform/system/low_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace zelvantas {

bool lower_this_thread_priority() {
    // On Linux the nice value belongs to the thread: PRIO_PROCESS with a thread's id is that
    // thread's alone.
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0) return false;
    return now >= kLowPriorityNice || ::setpriority(PRIO_PROCESS, self, kLowPriorityNice) == 0;
}

}  // namespace zelvantas
