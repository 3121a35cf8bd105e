#pragma once
// The command-line switches of the executable: "install", "uninstall", "SILENT" and "standalone"
// after a switch prefix, in any letter case. The start decision accepts "-", "/" and "\" as
// prefixes; the service registration itself only "-" and "/".
#include <string>
#include <vector>

namespace zelvantas::server {

struct CommandLine {
    bool install = false;     // start decision: register the service and end
    bool uninstall = false;   // start decision: remove the service and end
    bool standalone = false;  // run in the foreground even under a service manager
    bool register_install = false;    // the registration step sees "install"
    bool register_uninstall = false;  // the registration step sees "uninstall"
    bool silent = false;              // no success message
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace zelvantas::server
