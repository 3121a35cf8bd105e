#pragma once
// TModFacturacionNET: the connector to the sibling invoicing service on this machine, of which the
// server uses one request: EnviaMailServicio, which has that service e-mail a recorded consumption
// to the customer. One connector, made at start when consumption e-mails are on, serves every
// consumption e-mail thread of the process.
//
// The mail log: "Bitacoras/<ddmmyyyy>/Zelvantas_EnvioCorreo.txt" under the server's log folder,
// one folder per day, each line "dd/mm/yyyy hh:mm:ss <text>".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "LibraryFacturacionNET_async.hpp"
#include "connectors/connector.hpp"
#include "runtime/consumption_mailer.hpp"

namespace zelvantas::connectors {

class TModFacturacionNET final : public TConnector, public runtime::ConsumptionMailer {
public:
    // "http://127.0.0.1:9021/BIN", a wait of 30 whole seconds, polled once a second.
    static ConnectorSettings defaults();

    // Contacts nobody: the connector is made whether the service runs or not. The mail log goes
    // under `log_folder` (empty: the process's working folder), so that servers side by side in
    // one process keep their own.
    explicit TModFacturacionNET(ConnectorSettings settings = defaults(), std::string log_folder = "");

    // A new asynchronous proxy of ServiceModZelvantas over the connector's message and channel.
    std::unique_ptr<LibraryFacturacionNET::IServiceModZelvantas_Async> ObtenerServicio();

    // Logs the request ("[INFO] ..."), sends EnviaMailServicio with a Net_TParametrosEnvioCorreo of
    // Tipo 1 (whatever `Tipo` says) and an empty XML, and polls for the answer until more than 30
    // whole seconds have passed since it was handed over. Logs "[OK] ..." when the service answered
    // (the answer itself is never read), else the no-connection line; a failure while sending or
    // polling is logged as "[ERROR] Se encontró ..." before that line. Only a failure to write the
    // log raises. Each call has its own proxy, so calls of several threads run side by side.
    void EnviaCorreo(std::int32_t Tipo, std::int32_t ClienteID, std::int32_t VehiculoID, std::int32_t ConsumoID,
                     const std::string& Correo) override;
    // "[ERROR] Petición descartada, demasiadas peticiones en espera @ ConsumoID: %d".
    void log_dropped_request(std::int32_t ConsumoID) override;

    // Appends `text` to the mail log of the current day, creating its folders when missing.
    void GuardaBitacora(std::string_view text) const;

private:
    const std::string log_folder_;
};

}  // namespace zelvantas::connectors
