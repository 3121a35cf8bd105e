#pragma once
// A server killed (kill -9) while a call of it waits for an outside service: the server runs in a
// process of its own, so what it had committed is all that is left, as after a crash.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "LibraryZelvantas_proxies.hpp"
#include "support/eventually.hpp"
#include "support/own_proxy.hpp"
#include "support/running_server.hpp"

namespace zelvantas::testing {

// Whether every thread of this process but the calling one sleeps in the kernel (state S).
inline bool other_threads_asleep() {
    const std::string self = std::to_string(::gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // the thread ended
        const auto name_end = line.rfind(')');
        if (name_end == std::string::npos || line.compare(name_end, 3, ") S") != 0) return false;
    }
    return true;
}

// Runs `call` through a server (`driver`, `options`) in a child process and kills the child once
// `wait_until_out` (a bounded wait of this process) says that the call's request is out at the
// service, which holds it. True when the request was out and the child died of the kill, the
// call still unanswered.
//
// The child gets only the forking thread, and every lock as it was at the fork. The C library's
// allocator takes its locks around a fork; AddressSanitizer's does not, so a thread of this
// process that allocates as the fork happens (a stand-in's threads just started, say) leaves the
// child's allocator locked for good. The fork therefore waits until the other threads sleep
// (a stand-in's wait for a request).
[[nodiscard]] inline bool server_killed_while_out(
    data::Driver driver, const ServerOptions& options,
    const std::function<void(LibraryZelvantas::TServiceZelvantas_Proxy&)>& call,
    const std::function<bool()>& wait_until_out) {
    if (!eventually(other_threads_asleep)) return false;
    const pid_t child = ::fork();
    if (child == -1) return false;
    if (child == 0) {
        try {
            RunningServer server(driver, options);
            OwnProxy client(server.port());
            call(client.proxy);  // held by the service until the process is killed
        } catch (...) {
        }
        ::_exit(1);
    }
    const bool out = wait_until_out();
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return out && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zelvantas::testing
