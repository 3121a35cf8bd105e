#include "server/service_unit.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>

#include "platform/system/error.hpp"
#include "platform/system/folders.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::server {
namespace {

constexpr const char* kSystemFolder = "/etc/systemd/system";

std::string unit_path() { return folders::join(service_unit_folder(), std::string(kServiceName) + ".service"); }

bool managed_by_systemctl() { return service_unit_folder() == kSystemFolder; }

// Runs "systemctl <verb> [ServerZelvantas.service]" without a shell; true when it succeeded.
bool systemctl(const char* verb, bool name_the_unit) {
    const std::string unit = std::string(kServiceName) + ".service";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("systemctl", "systemctl", verb, name_the_unit ? unit.c_str() : nullptr, nullptr);
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string system_error(int code, const char* text) {
    return fmt::format("System Error.  Code: {}.\r\n{}", code, text);
}

RegistrationResult failure(const char* verb, const std::string& reason) {
    return {false, fmt::format("Service \"{}\" failed to {} with error: \"{}\"", kServiceName, verb, reason)};
}

}  // namespace

std::string service_unit_folder() {
    const char* folder = std::getenv("ZELVANTAS_SYSTEMD_DIR");
    return folder && *folder ? folder : kSystemFolder;
}

std::string service_unit_text(const std::string& executable, const std::string& working_folder,
                              data::Driver driver) {
    // With PostgreSQL on this machine the server starts after it (Debian's postgresql.service
    // comes up once its clusters have started); on another machine the ordering does nothing.
    const char* database = driver == data::Driver::PostgreSQL ? " postgresql.service" : "";
    return fmt::format(
        "[Unit]\n"
        "Description={0}\n"
        "After=network.target{3}\n"
        "{4}"
        // Restarted after every failure, however often: a database that comes up late must not
        // leave the service failed for good.
        "StartLimitIntervalSec=0\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart={1}\n"
        "WorkingDirectory={2}\n"
        // The home folder chosen at install (ZELVANTAS_HOME or the executable's folder) is the
        // service's too: systemd starts it without the installer's environment.
        "Environment=\"ZELVANTAS_HOME={2}\"\n"
        "Restart=on-failure\n"
        "RestartSec=5\n"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n",
        kServiceName, executable, working_folder, database, *database ? "Wants=postgresql.service\n" : "");
}

RegistrationResult install_service(const std::string& executable, const std::string& working_folder,
                                   data::Driver driver) {
    const std::string path = unit_path();
    if (text_file::exists(path)) return failure("install", system_error(1073, "The specified service already exists."));
    const std::string unit = service_unit_text(executable, working_folder, driver);
    try {
        text_file::write_atomically(path, unit);
    } catch (const Error& e) {
        return failure("install", e.what());
    }
    if (managed_by_systemctl() && !(systemctl("daemon-reload", false) && systemctl("enable", true)))
        return failure("install", "systemctl could not enable the unit");
    return {true, "Service installed successfully"};
}

RegistrationResult uninstall_service() {
    const std::string path = unit_path();
    if (!text_file::exists(path))
        return failure("uninstall", system_error(1060, "The specified service does not exist as an installed service."));
    if (managed_by_systemctl()) systemctl("disable", true);
    if (::unlink(path.c_str()) != 0) return failure("uninstall", text_file::io_error_text(errno));
    if (managed_by_systemctl()) systemctl("daemon-reload", false);
    return {true, "Service uninstalled successfully"};
}

}  // namespace zelvantas::server
