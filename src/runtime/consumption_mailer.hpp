#pragma once
// What the runtime needs of the e-mail connector (TModFacturacionNET, one of the connectors): the
// request that has the sibling invoicing service e-mail a recorded consumption to its customer.
// The server creates the connector at start when consumption e-mails are on and keeps it in its
// environment; the consumption e-mail threads send through it.
#include <cstdint>
#include <string>

namespace zelvantas::runtime {

class ConsumptionMailer {
public:
    virtual ~ConsumptionMailer() = default;
    // Hands the request over, waits about 30 seconds at most for the service to accept it and
    // writes the request and its outcome to the mail log. Several threads may call it at once.
    virtual void EnviaCorreo(std::int32_t Tipo, std::int32_t ClienteID, std::int32_t VehiculoID,
                             std::int32_t ConsumoID, const std::string& Correo) = 0;
    // Writes to the mail log that the request for consumption `ConsumoID` was dropped, not sent:
    // too many requests were waiting.
    virtual void log_dropped_request(std::int32_t ConsumoID) = 0;
};

}  // namespace zelvantas::runtime
