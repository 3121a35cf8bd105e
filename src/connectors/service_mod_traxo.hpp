#pragma once
// TServiceModTRAXO: the connector to the TRAXO service, which runs on this machine and keeps the
// balances and consumptions of the references that belong to it. The fleet operations make one per
// operation: a balance query (ConsultaSaldo) or the report of a consumption (GuardaConsumo).
//
// Each operation waits at most 45 polls of one second for the answer; a request whose transport
// failed (the service not running, a refused or dropped connection) ends the wait at the next poll,
// since no answer can come. Without an answer the result is returned as created: not accepted,
// code 0, empty message, numbers 0; answered() tells it from a refusal of the service. An error reply of the service, or any failure while sending
// or reading, leaves Auth.Mensaje "EXCEPCION AL CONECTAR CON SERVICIO TRAXO". Nothing is raised and
// nothing logged: the callers log.
#include <cstdint>
#include <memory>
#include <string>

#include "LibraryTRAXO_async.hpp"
#include "LibraryZelvantas_types.hpp"
#include "connectors/connector.hpp"

namespace zelvantas::connectors {

class TServiceModTRAXO final : public TConnector {
public:
    // "http://127.0.0.1:9044/BIN", 45 polls of one second.
    static ConnectorSettings defaults();

    explicit TServiceModTRAXO(ConnectorSettings settings = defaults());

    // A new asynchronous proxy of ServiceTRAXO over the connector's message and channel.
    std::unique_ptr<LibraryTRAXO::IServiceTRAXO_Async> ObtenerServicio();

    // The balance and owner of the reference `RFID` seen at station `EstacionID`: Auth, Saldo,
    // ClienteID and DependenciaID (the answer's Dependencia) from the answer; Folio stays 0.
    LibraryZelvantas::Z_TRAXO_TAutoriza ConsultaSaldo(const std::string& RFID, std::int32_t EstacionID);
    // Reports the consumption: Auth and Folio from the answer; the numbers stay 0.
    LibraryZelvantas::Z_TRAXO_TAutoriza GuardaConsumo(const LibraryZelvantas::TConsumo& Consumo);

    // Whether the last operation heard the service's answer (an error reply is one).
    bool answered() const { return answered_; }

private:
    bool answered_ = false;
    template <class Invoke, class Take>
    LibraryZelvantas::Z_TRAXO_TAutoriza call(const Invoke& invoke, const Take& take);
};

}  // namespace zelvantas::connectors
