#pragma once
// Registration of the server as a systemd service "ServerZelvantas.service".
#include <string>

namespace zelvantas::server {

inline constexpr const char* kServiceName = "ServerZelvantas";

// The folder of the unit: ZELVANTAS_SYSTEMD_DIR, or /etc/systemd/system. systemctl is asked to
// reload and enable/disable the unit only for the system folder.
std::string service_unit_folder();

struct RegistrationResult {
    bool ok = false;
    std::string message;  // the text to show the user
};

// Writes the unit for `executable` (started in `working_folder`) and enables it.
RegistrationResult install_service(const std::string& executable, const std::string& working_folder);
// Disables and removes the unit.
RegistrationResult uninstall_service();

}  // namespace zelvantas::server
