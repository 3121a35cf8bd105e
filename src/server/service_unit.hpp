#pragma once
// Registration of the server as a systemd service "ServerZelvantas.service".
#include <string>

#include "platform/data/settings.hpp"

namespace zelvantas::server {

inline constexpr const char* kServiceName = "ServerZelvantas";

// The folder of the unit: ZELVANTAS_SYSTEMD_DIR, or /etc/systemd/system. systemctl is asked to
// reload and enable/disable the unit only for the system folder.
std::string service_unit_folder();

struct RegistrationResult {
    bool ok = false;
    std::string message;  // the text to show the user
};

// The unit of `executable`, started in `working_folder`: after the network and, for `driver`
// PostgreSQL, after the local PostgreSQL service; restarted 5 s after a failure, however often.
std::string service_unit_text(const std::string& executable, const std::string& working_folder,
                              data::Driver driver);
// Writes that unit and enables it.
RegistrationResult install_service(const std::string& executable, const std::string& working_folder,
                                   data::Driver driver);
// Disables and removes the unit.
RegistrationResult uninstall_service();

}  // namespace zelvantas::server
