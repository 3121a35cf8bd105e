#include "server/services/service_zelvantas.hpp"

#include <fmt/format.h>

#include "runtime/key_generator.hpp"
#include "runtime/server_data_module.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas {

double TServiceZelvantas::Fecha() { return to_ole_date(clock().now()); }

std::int32_t TServiceZelvantas::Folio(const std::string& Campo, const std::string& Serie) {
    return zelvantas::Folio(context_.connection(), Campo, Serie);
}

std::int32_t TServiceZelvantas::GasolineroID() { return ServerDataModule().GasolineroID; }

std::int32_t TServiceZelvantas::Clasificacion() { return ServerDataModule().Clasificacion; }

bool TServiceZelvantas::DatosConfiguracion() { return ServerDataModule().MonederoElectronico; }

remoting::Nested<LibraryZelvantas::TRequestDatos> TServiceZelvantas::RequestDatos() {
    LibraryZelvantas::TRequestDatos datos;
    datos.Servidor = connection_description(ServerDataModule().Database);
    return datos;
}

std::string connection_description(const data::Settings& settings) {
    // The password stays on the server: callers get the rest of the connection string.
    return fmt::format("{}?Server={};Database={};UserID={};Password=;", data::driver_name(settings.driver),
                       settings.server, settings.database, settings.user);
}

}  // namespace zelvantas
