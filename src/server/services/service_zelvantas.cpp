#include "server/services/service_zelvantas.hpp"

#include "operations/authorization/card_authorization.hpp"
#include "operations/authorization/card_validation.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/catalogue/catalogue.hpp"
#include "operations/lookups/lookups.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::server {

namespace authorization = operations::authorization;
namespace catalogue = operations::catalogue;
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

std::string TServiceZelvantas::ReferenciaTarjeta(std::int32_t VehiculoID) {
    return catalogue::ReferenciaTarjeta(context_, VehiculoID);
}

std::string TServiceZelvantas::AroVehiculo(const std::string& Referencia) {
    return catalogue::AroVehiculo(context_, Referencia);
}

remoting::Nested<LibraryZelvantas::TDatosVehiculo> TServiceZelvantas::DatosVehiculo(std::int32_t VehiculoID) {
    return catalogue::DatosVehiculo(context_, VehiculoID);
}

remoting::Nested<LibraryZelvantas::TDatosVehiculo2> TServiceZelvantas::DatosVehiculo2(std::int32_t VehiculoID,
                                                                                      const std::string& Referencia) {
    return catalogue::DatosVehiculo2(context_, VehiculoID, Referencia);
}

remoting::Nested<LibraryZelvantas::TCliente> TServiceZelvantas::DatosCliente(std::int32_t ClienteID) {
    auto cliente = catalogue::DatosCliente(context_, ClienteID);
    return cliente ? remoting::Nested<LibraryZelvantas::TCliente>(std::move(*cliente))
                   : remoting::Nested<LibraryZelvantas::TCliente>();
}

remoting::Nested<LibraryZelvantas::TDatosClienteOtros> TServiceZelvantas::DatosClienteOtros(const std::string& Tarjeta,
                                                                                            std::int32_t EstacionID) {
    return catalogue::DatosClienteOtros(context_, Tarjeta, EstacionID);
}

remoting::Nested<LibraryZelvantas::Z_WS_TRespuestaConsultaPrecios> TServiceZelvantas::WS_PreciosCombustibles() {
    return catalogue::WS_PreciosCombustibles(context_);
}

remoting::Nested<LibraryZelvantas::aTarjetaLlave> TServiceZelvantas::TarjetasLLave() {
    return catalogue::TarjetasLLave(context_);
}

// Card authorisation, card validation and pending authorisations.
remoting::Nested<LibraryZelvantas::TTarjeta> TServiceZelvantas::AutorizaTarjeta(
    const remoting::Nested<LibraryZelvantas::TAutoriza>& Autoriza) {
    return authorization::AutorizaTarjeta(context_, *Autoriza);
}
remoting::Nested<LibraryZelvantas::TDatosVerifoneZ> TServiceZelvantas::DatosVerifone(std::int32_t VehiculoID,
                                                                                     const std::string& Referencia) {
    return authorization::DatosVerifone(context_, VehiculoID, Referencia);
}
remoting::Nested<LibraryZelvantas::Z_TValidaTarjeta> TServiceZelvantas::ValidaTarjetaZelvanta(
    const std::string& Referencia, const std::string& NIP) {
    return authorization::ValidaTarjetaZelvanta(context_, Referencia, NIP);
}
remoting::Nested<LibraryZelvantas::Z_Gas_TConsultaDatosVehiculo> TServiceZelvantas::ValidaTarjetaZelvanta2(
    const std::string& Referencia, const std::string& NIP) {
    return authorization::ValidaTarjetaZelvanta2(context_, Referencia, NIP);
}
remoting::Nested<LibraryZelvantas::Z_Gas_TDatosRFID> TServiceZelvantas::ConsultaRFID(const std::string& Referencia) {
    return authorization::ConsultaRFID(context_, Referencia);
}
double TServiceZelvantas::ConsultaSaldoVehiculo(std::int32_t ClienteID, std::int32_t VehiculoID) {
    return authorization::ConsultaSaldoVehiculo(context_, ClienteID, VehiculoID);
}
bool TServiceZelvantas::CambiaNIP(const std::string& Referencia, std::int32_t NIP) {
    return authorization::CambiaNIP(context_, Referencia, NIP);
}
bool TServiceZelvantas::GuardaAutorizacion(const remoting::Nested<LibraryZelvantas::TAutoriza>& Autorizacion) {
    return authorization::GuardaAutorizacion(context_, *Autorizacion);
}
bool TServiceZelvantas::BuscaAutorizacionTajeta(std::int32_t ClienteID, std::int32_t VehiculoID,
                                                std::int32_t GasolineroID) {
    return authorization::BuscaAutorizacionTajeta(context_, ClienteID, VehiculoID, GasolineroID);
}
void TServiceZelvantas::EliminaAutorizacion(std::int32_t AutorizacionID) {
    authorization::EliminaAutorizacion(context_, AutorizacionID);
}
bool TServiceZelvantas::EliminaAutorizacionVehiculo(std::int32_t ClienteID, std::int32_t VehiculoID,
                                                    std::int32_t GasolineroID) {
    return authorization::EliminaAutorizacionVehiculo(context_, ClienteID, VehiculoID, GasolineroID);
}

}  // namespace zelvantas::server
