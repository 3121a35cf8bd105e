#pragma once
// The two ways the server runs: in the foreground (started by hand: it prints what it is and
// where it listens, reports failures on stderr and ends on SIGINT or SIGTERM), or as the service
// that systemd started (failures go to syslog; systemd stops it with SIGTERM). Either way a stop
// signal ends the process cleanly: no new connections, the calls in flight finish, exit code 0.
#include <string>

namespace zelvantas::server {

enum class RunMode { foreground, service };

// Service when systemd started the process (and no -standalone asked for the foreground).
RunMode run_mode(bool standalone);

// A failure as the user sees it: the text, with "." added unless it already ends in "." or in a
// character that sorts before it.
std::string failure_text(const std::string& message);

// Reports a failure where the run mode shows failures.
void report_failure(RunMode mode, const std::string& message);
// Reports a line of the start (the database, a key not known, an upgrade step) on the start
// output: stdout in the foreground, syslog under systemd.
void report_start(RunMode mode, const std::string& line);

// Blocks SIGINT and SIGTERM in the calling thread and the threads it creates afterwards, so that
// wait_for_stop() receives them.
void block_stop_signals();
// Waits until SIGINT or SIGTERM arrives.
void wait_for_stop();

// The product version of the executable ("major.minor.release.build").
std::string ObtenVersion();

// What the foreground mode prints once at start, in place of the server window: its caption, its
// version label and the port listened on, one per line:
//   Server TavrinZelvantas 1.0
//   Version 1.0.0.0 [09-05-2017]
//   Port 9002
std::string window_text(unsigned short port);

}  // namespace zelvantas::server
