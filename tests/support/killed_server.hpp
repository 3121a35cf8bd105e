#pragma once
// A server killed (kill -9) while a call of it waits for an outside service: the server runs in a
// process of its own, so what it had committed is all that is left, as after a crash.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "LibraryZelvantas_proxies.hpp"
#include "support/own_proxy.hpp"
#include "support/running_server.hpp"

namespace zelvantas::testing {

// Runs `call` through a server (`driver`, `options`) in a child process and kills the child once
// `wait_until_out` (a bounded wait of this process) says that the call's request is out at the
// service, which holds it. True when the request was out and the child died of the kill, the
// call still unanswered.
[[nodiscard]] inline bool server_killed_while_out(
    data::Driver driver, const ServerOptions& options,
    const std::function<void(LibraryZelvantas::TServiceZelvantas_Proxy&)>& call,
    const std::function<bool()>& wait_until_out) {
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
