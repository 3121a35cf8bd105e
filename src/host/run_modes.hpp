#pragma once
// The two ways the server runs: in the foreground (started by hand: it prints what it is and
// where it listens, reports failures on stderr and ends on SIGINT or SIGTERM), or as the service
// that systemd started (failures go to syslog).
#include <string>

namespace zelvantas {

enum class RunMode { foreground, service };

// Service when systemd started the process (and no -standalone asked for the foreground).
RunMode run_mode(bool standalone);

// A failure as the user sees it: the text, with "." added unless it already ends in "." or in a
// character that sorts before it.
std::string failure_text(const std::string& message);

// Reports a failure where the run mode shows failures.
void report_failure(RunMode mode, const std::string& message);

// Blocks SIGINT and SIGTERM in the calling thread and the threads it creates afterwards, so that
// wait_for_stop() receives them.
void block_stop_signals();
// Waits until SIGINT or SIGTERM arrives.
void wait_for_stop();

// The product version of the executable ("major.minor.release.build").
std::string ObtenVersion();

}  // namespace zelvantas
