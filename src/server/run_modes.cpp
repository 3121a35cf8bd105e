/*
 * Decides whether the process is a service or in the foreground, and sends its messages to syslog
 * or the standard streams accordingly. Stopping relies on an order of calls: block_stop_signals()
 * before other threads exist, then wait_for_stop() to take the signal.
 */
#include "server/run_modes.hpp"

#include <signal.h>
#include <syslog.h>

#include <cstdlib>
#include <fmt/format.h>
#include <iostream>

#include "server/service_unit.hpp"

#ifndef ZELVANTAS_VERSION
#define ZELVANTAS_VERSION ""
#endif

namespace zelvantas::server {

RunMode run_mode(bool standalone) {
    // systemd gives every service process an invocation identifier.
    const char* invocation = std::getenv("INVOCATION_ID");
    // A variable that is set but empty counts as not set, and the standalone switch outweighs it.
    return !standalone && invocation && *invocation ? RunMode::service : RunMode::foreground;
}

// "Port in use" gets a full stop; "Stopped!" and "(none)" stay as they are, since "!" and ")" sort
// before "."; "Why?" becomes "Why?.".
std::string failure_text(const std::string& message) {
    // Compared as a byte value: the last byte of a non-ASCII character (UTF-8) is above ".", while
    // as a signed char it would not be.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

namespace {
void to_syslog(int priority, const std::string& line) {
    openlog(kServiceName, LOG_PID, LOG_DAEMON);
    // The line goes in as an argument, so a percent sign in it is not read as a format.
    syslog(priority, "%s", line.c_str());
    closelog();
}
}  // namespace

void report_failure(RunMode mode, const std::string& message) {
    if (mode == RunMode::service) to_syslog(LOG_ERR, failure_text(message));
    else std::cerr << failure_text(message) << std::endl;
}

void report_start(RunMode mode, const std::string& line) {
    if (mode == RunMode::service) to_syslog(LOG_NOTICE, line);
    else std::cout << line << std::endl;
}

namespace {
// Blocking and waiting share this set: sigwait needs the signals it waits for to be blocked.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void block_stop_signals() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop() {
    const sigset_t set = stop_signals();
    int signal = 0;
    // sigwait answers an error number, 0 for success. A signal that came before this point is
    // still pending and ends the wait at once.
    while (sigwait(&set, &signal) != 0) {
    }
}

std::string ObtenVersion() { return ZELVANTAS_VERSION; }

std::string window_text(unsigned short port) {
    return fmt::format("Server TavrinZelvantas 1.0\nVersion {} [09-05-2017]\nPort {}\n", ObtenVersion(), port);
}

}  // namespace zelvantas::server
