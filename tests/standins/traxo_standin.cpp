#include "standins/traxo_standin.hpp"

#include "LibraryTRAXO_definition.hpp"

namespace zelvantas::testing {

using LibraryTRAXO::TRAXO_TParametrosConsumo;
using LibraryTRAXO::TRAXO_TParametrosGenericos;
using LibraryTRAXO::TRAXO_TRespuestaGenerica;

class TraxoStandIn::Service final : public LibraryTRAXO::ServiceTRAXO_Pending {
public:
    explicit Service(TraxoStandIn& standin) : standin_(standin) {}

    remoting::Nested<TRAXO_TRespuestaGenerica> ConsultaSaldo(
        const remoting::Nested<TRAXO_TParametrosGenericos>& parametros) override {
        // One lock covers both the recording and the reading of the answer, so set_answer() cannot
        // fall between them.
        std::lock_guard lock(standin_.mutex_);
        standin_.consultas_.push_back(*parametros);
        return standin_.answer_;
    }
    remoting::Nested<TRAXO_TRespuestaGenerica> GuardaConsumo(
        const remoting::Nested<TRAXO_TParametrosConsumo>& parametros) override {
        std::lock_guard lock(standin_.mutex_);
        standin_.consumos_.push_back(*parametros);
        return standin_.answer_;
    }

private:
    TraxoStandIn& standin_;
};

TraxoStandIn::TraxoStandIn() : SiblingStandIn(std::string(LibraryTRAXO::definition_text())) {
    // Registered before start(), as serve() requires; the captured pointer is usable because the
    // members are already initialised here.
    serve<LibraryTRAXO::ServiceTRAXO>(LibraryTRAXO::ServiceTRAXO_operations(),
                                      [this] { return std::make_unique<Service>(*this); });
    start();
}

void TraxoStandIn::set_answer(remoting::Nested<TRAXO_TRespuestaGenerica> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<TRAXO_TParametrosGenericos> TraxoStandIn::consultas() const {
    std::lock_guard lock(mutex_);
    return consultas_;
}

std::vector<TRAXO_TParametrosConsumo> TraxoStandIn::consumos() const {
    std::lock_guard lock(mutex_);
    return consumos_;
}

}  // namespace zelvantas::testing
