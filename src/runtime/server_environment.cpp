#include "runtime/server_environment.hpp"

#include <cstdio>

namespace zelvantas::runtime {

void report_on_stderr(const std::string& line) noexcept { std::fprintf(stderr, "%s\n", line.c_str()); }

ServerEnvironment make_environment(TServerDataModule module, const std::string& home_folder) {
    ServerEnvironment environment;
    environment.configuration = std::make_shared<const Configuration>(Configuration::file_in(home_folder));
    environment.clock = std::make_shared<const SystemClock>();
    // The "system folder" of the daily debug logs is the home folder.
    environment.logs = std::make_shared<const LogWriter>("", home_folder, module.DebugSerialLog, environment.clock);
    environment.module = std::move(module);
    environment.mail = std::make_shared<MailInfoPool>(nullptr);
    return environment;
}

}  // namespace zelvantas::runtime
