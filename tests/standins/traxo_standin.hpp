#pragma once
// The TRAXO service (LibraryTRAXO) as a stand-in: ConsultaSaldo and GuardaConsumo answer with
// the scripted answer and keep the parameters that each call sent. Started on construction.
#include <mutex>
#include <vector>

#include "LibraryTRAXO_services.hpp"
#include "standins/sibling_standin.hpp"

namespace zelvantas::testing {

class TraxoStandIn final : public SiblingStandIn {
public:
    TraxoStandIn();
    // Stops before the recorded calls go: a released call may still record.
    ~TraxoStandIn() override { stop(); }

    // The answer of the calls from now on (absent: the service answers no record).
    void set_answer(remoting::Nested<LibraryTRAXO::TRAXO_TRespuestaGenerica> answer);

    std::vector<LibraryTRAXO::TRAXO_TParametrosGenericos> consultas() const;
    std::vector<LibraryTRAXO::TRAXO_TParametrosConsumo> consumos() const;

private:
    class Service;

    mutable std::mutex mutex_;
    remoting::Nested<LibraryTRAXO::TRAXO_TRespuestaGenerica> answer_{LibraryTRAXO::TRAXO_TRespuestaGenerica{}};
    std::vector<LibraryTRAXO::TRAXO_TParametrosGenericos> consultas_;
    std::vector<LibraryTRAXO::TRAXO_TParametrosConsumo> consumos_;
};

}  // namespace zelvantas::testing
