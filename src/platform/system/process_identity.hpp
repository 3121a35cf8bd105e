#pragma once
// A process as the processes of the same machine can tell whether it still runs: its host name,
// the machine's boot, its process id and when it started (so that a process id given again to a
// later process is not taken for it). Written into rows that say which process is working on them,
// so that another process can tell work in progress from work left behind by a process that ended
// (killed, crashed, the machine restarted).
#include <string>
#include <string_view>

namespace zelvantas::process_identity {

// This process: "<host> <boot> <pid> <start>".
std::string this_process();

// False when `process` (as this_process gave it) ran on this machine and has ended, or cannot be
// read; true while it runs, and for a process of another machine, of which nothing can be told
// from here.
bool may_be_running(std::string_view process);

}  // namespace zelvantas::process_identity
