#pragma once
// The catalogue: the references (cards and tags) of vehicles with the 16-digit card reference,
// vehicles, customers, the price list and the users that hold key cards. Unknown keys are no
// failure: they give 0, empty text or no record; a database failure is raised.
#include <cstdint>
#include <optional>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::catalogue {

using runtime::CallContext;

// The card reference of a vehicle of `GasolineroID`: `prefix` formatted "0000", the owner
// "0000" and the vehicle "00000000", each longer when the number is.
std::string card_reference(std::int32_t prefix, std::int32_t GasolineroID, std::int32_t VehiculoID);

// The type 1 card reference of the vehicle (its customer's purchase form in front); empty when
// the vehicle has no customer.
std::string ReferenciaTarjeta(CallContext& context, std::int32_t VehiculoID);
// The ring of the vehicle of a reference; empty without one or when it is "/".
std::string AroVehiculo(CallContext& context, const std::string& Referencia);
// The vehicle, found by its number or by a reference whose text is that number.
LibraryZelvantas::TDatosVehiculo DatosVehiculo(CallContext& context, std::int32_t VehiculoID);
// The vehicle's limits, running totals and last odometer reading, found by number or reference.
LibraryZelvantas::TDatosVehiculo2 DatosVehiculo2(CallContext& context, std::int32_t VehiculoID,
                                                 const std::string& Referencia);
// The customer; nothing when it does not exist.
std::optional<LibraryZelvantas::TCliente> DatosCliente(CallContext& context, std::int32_t ClienteID);
// The customer and vehicle of a card, with the station's VAT and the server's owner.
LibraryZelvantas::TDatosClienteOtros DatosClienteOtros(CallContext& context, const std::string& Tarjeta,
                                                       std::int32_t EstacionID);
// The fuels 1 to 3 with their prices.
LibraryZelvantas::Z_WS_TRespuestaConsultaPrecios WS_PreciosCombustibles(CallContext& context);
// The users with a key card, by UsuarioID.
LibraryZelvantas::aTarjetaLlave TarjetasLLave(CallContext& context);

}  // namespace zelvantas::operations::catalogue
