#pragma once
// The server the load goes to: one of our own (started and stopped here) or a running one.
#include <memory>
#include <optional>
#include <string>

#include "options.hpp"
#include "server_process.hpp"

namespace zelvantas::loadgen {

struct Target {
    std::string host;
    unsigned short port = 0;
    pid_t pid = 0;                          // 0: the process is unknown
    std::optional<data::Settings> database; // known for a server of our own
    std::unique_ptr<ServerProcess> own;
    std::string description;

    // How the server ended (ours) or whether it still answers (a running one).
    ServerProcess::Ending finish();
};

Target open_target(const Options& options);

int run_measure(const Options& options, Target& target);
int run_soak(const Options& options, Target& target);
int run_overload(const Options& options, Target& target);

}  // namespace zelvantas::loadgen
