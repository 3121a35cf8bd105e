#include "standins/mail_standin.hpp"

#include "LibraryFacturacionNET_definition.hpp"

namespace zelvantas::testing {

using LibraryFacturacionNET::Net_TParametrosEnvioCorreo;

class MailStandIn::Service final : public LibraryFacturacionNET::ServiceModZelvantas_Pending {
public:
    explicit Service(MailStandIn& standin) : standin_(standin) {}

    bool EnviaMailServicio(const remoting::Nested<Net_TParametrosEnvioCorreo>& parametros) override {
        std::lock_guard lock(standin_.mutex_);
        standin_.requests_.push_back(*parametros);
        return standin_.answer_;
    }

private:
    MailStandIn& standin_;
};

MailStandIn::MailStandIn() : SiblingStandIn(std::string(LibraryFacturacionNET::definition_text())) {
    serve<LibraryFacturacionNET::ServiceModZelvantas>(LibraryFacturacionNET::ServiceModZelvantas_operations(),
                                                      [this] { return std::make_unique<Service>(*this); });
    start();
}

void MailStandIn::set_answer(bool answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

std::vector<Net_TParametrosEnvioCorreo> MailStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace zelvantas::testing
