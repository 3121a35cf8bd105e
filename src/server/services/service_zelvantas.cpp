#include "server/services/service_zelvantas.hpp"

#include "operations/lookups/lookups.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::server {

namespace lookups = operations::lookups;

double TServiceZelvantas::Fecha() { return lookups::Fecha(context_); }

std::int32_t TServiceZelvantas::Folio(const std::string& Campo, const std::string& Serie) {
    return runtime::Folio(context_.connection(), Campo, Serie);
}

std::int32_t TServiceZelvantas::GasolineroID() { return lookups::GasolineroID(context_); }
std::string TServiceZelvantas::GasolineroNombre() { return lookups::GasolineroNombre(context_); }
std::int32_t TServiceZelvantas::Clasificacion() { return lookups::Clasificacion(context_); }
bool TServiceZelvantas::DatosConfiguracion() { return lookups::DatosConfiguracion(context_); }

remoting::Nested<LibraryZelvantas::TRequestDatos> TServiceZelvantas::RequestDatos() {
    return lookups::RequestDatos(context_);
}

remoting::Nested<LibraryZelvantas::TProductoZ> TServiceZelvantas::DatosProducto(std::int32_t ID) {
    return lookups::DatosProducto(context_, ID);
}

double TServiceZelvantas::PrecioProducto(std::int32_t ProductoID) {
    return lookups::PrecioProducto(context_, ProductoID);
}

double TServiceZelvantas::IVAEstacion(std::int32_t EstacionID) { return lookups::IVAEstacion(context_, EstacionID); }

}  // namespace zelvantas::server
