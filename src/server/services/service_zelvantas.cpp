/*
 * Answers the lookup, catalogue and consumption calls by handing the object's context to free
 * functions of the operations namespaces and returning what they give. Three methods do a little
 * more: Folio passes only the connection, DatosCliente turns a missing customer into an absent
 * result, and GuardarConsumo works on its own copy of the record. Nothing is caught here, so an
 * exception from an operation leaves the method as it was thrown.
 */
#include "server/services/service_zelvantas.hpp"

#include "operations/catalogue/catalogue.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/running_totals.hpp"
#include "operations/lookups/lookups.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::server {

namespace catalogue = operations::catalogue;
namespace consumption = operations::consumption;
namespace lookups = operations::lookups;

// The namespace qualifier is required in these forwarders: inside the member, a bare Fecha would
// find the method itself, which hides the free function and takes no argument.
double TServiceZelvantas::Fecha() { return lookups::Fecha(context_); }

// The key generator needs just a connection, so it can also be used outside a service call, as the
// load generator's test does with "ConsumoID" and an empty Serie.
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

// Both the id and the reference go on as received; nothing here checks that they belong together
// or chooses between them.
remoting::Nested<LibraryZelvantas::TDatosVehiculo2> TServiceZelvantas::DatosVehiculo2(std::int32_t VehiculoID,
                                                                                      const std::string& Referencia) {
    return catalogue::DatosVehiculo2(context_, VehiculoID, Referencia);
}

remoting::Nested<LibraryZelvantas::TCliente> TServiceZelvantas::DatosCliente(std::int32_t ClienteID) {
    // Kept as a non-const local so that the record can be moved, not copied, into the result.
    auto cliente = catalogue::DatosCliente(context_, ClienteID);
    // Both branches name the nested type because the conditional operator needs a common type. The
    // default-constructed one is the absent value, which the client can tell from a customer with
    // blank fields.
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

// Consumption recording and running totals.
bool TServiceZelvantas::GuardarConsumo(const remoting::Nested<LibraryZelvantas::TConsumo>& Consumo) {
    // The request's record is const, so the operation gets a local copy. Whatever it changes there
    // is dropped when the call ends; the client sees only the bool.
    LibraryZelvantas::TConsumo record = *Consumo;
    return consumption::GuardarConsumo(context_, record);
}

// Unlike GuardarConsumo this passes the request's record directly, without a copy. With no return
// value, an exception is the only way for a failure to show.
void TServiceZelvantas::ActualizaHistorial(const remoting::Nested<LibraryZelvantas::TConsumo>& Consumo) {
    consumption::ActualizaHistorial(context_, *Consumo);
}

remoting::Nested<LibraryZelvantas::TDatosVerifica> TServiceZelvantas::DatosVerifica(std::int32_t VehiculoID) {
    return consumption::DatosVerifica(context_, VehiculoID);
}

// Counterpart of DatosVerifica for callers that hold a reference and not the vehicle's id; the
// result type is the same.
remoting::Nested<LibraryZelvantas::TDatosVerifica> TServiceZelvantas::DatosVerificaReferencia(
    const std::string& Referencia) {
    return consumption::DatosVerificaReferencia(context_, Referencia);
}

// The four values pass through unchecked, and being void the method tells the client nothing about
// whether a message went out.
void TServiceZelvantas::EnvCorreoConsumo(std::int32_t Tipo, std::int32_t ClienteID, std::int32_t VehiculoID,
                                         std::int32_t ID) {
    consumption::EnvCorreoConsumo(context_, Tipo, ClienteID, VehiculoID, ID);
}

}  // namespace zelvantas::server
