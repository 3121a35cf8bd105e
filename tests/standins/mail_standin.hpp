#pragma once
// The e-mail requests of the sibling invoicing service (ServiceModZelvantas of
// LibraryFacturacionNET) as a stand-in: EnviaMailServicio answers with the scripted Boolean and
// keeps the parameters of each call. Started on construction.
#include <mutex>
#include <vector>

#include "LibraryFacturacionNET_services.hpp"
#include "standins/sibling_standin.hpp"

namespace zelvantas::testing {

class MailStandIn final : public SiblingStandIn {
public:
    MailStandIn();
    // Stops before the recorded calls go: a released call may still record.
    ~MailStandIn() override { stop(); }

    void set_answer(bool answer);
    std::vector<LibraryFacturacionNET::Net_TParametrosEnvioCorreo> requests() const;

private:
    class Service;

    mutable std::mutex mutex_;
    bool answer_ = true;
    std::vector<LibraryFacturacionNET::Net_TParametrosEnvioCorreo> requests_;
};

}  // namespace zelvantas::testing
