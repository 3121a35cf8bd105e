#pragma once
// TServiceZelvantas: the object that serves one call of the main service. Operations not built
// yet answer that they are not available.
#include "LibraryZelvantas_services.hpp"
#include "host/call_context.hpp"

namespace zelvantas {

class TServiceZelvantas final : public LibraryZelvantas::ServiceZelvantas_Pending {
public:
    explicit TServiceZelvantas(CallContext context) : context_(std::move(context)) {}

    double Fecha() override;
    std::int32_t Folio(const std::string& Campo, const std::string& Serie) override;
    std::int32_t GasolineroID() override;
    std::int32_t Clasificacion() override;
    bool DatosConfiguracion() override;
    remoting::Nested<LibraryZelvantas::TRequestDatos> RequestDatos() override;

private:
    CallContext context_;
};

// The text that RequestDatos reports in Servidor: how the server reaches its database, without
// the password.
std::string connection_description(const data::Settings& settings);

}  // namespace zelvantas
