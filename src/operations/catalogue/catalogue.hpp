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

// Writes. Each is one statement, except the manual reference and the price list, which run in a
// transaction of their own.

// Stores the vehicle's card reference of type `Tipo`: 1 with its customer's purchase form in
// front (0 without a customer), 2 with "0097", 3 with "0098". `Referencia` plays no part. Any
// other type stores nothing and raises: its reference would be the empty text, which an empty
// card text would then match.
void AgregaReferencia(CallContext& context, std::int32_t VehiculoID, std::int32_t Tipo, const std::string& Referencia);
// Stores `Referencia` as the vehicle's manual reference (type 4). Empty text when stored, else
// the refusal: the vehicle already has a manual reference, or the text belongs to a vehicle
// (that vehicle and its customer are named). The check and the insert hold out a parallel call
// with the same text, so a text is stored once.
std::string AgregaReferenciaManual(CallContext& context, std::int32_t VehiculoID, const std::string& Referencia);
// Deletes the vehicle's references of type `Tipo`.
void EliminaReferencia(CallContext& context, std::int32_t VehiculoID, std::int32_t Tipo);
// The classification of every vehicle of a customer, or of one vehicle.
void ClasificacionCliente(CallContext& context, std::int32_t ClienteID, std::int32_t Clasificacion);
void ClasificacionVehiculo(CallContext& context, std::int32_t VehiculoID, std::int32_t Clasificacion);
// Allows the vehicle to load the product, or no longer.
void VehiculoProducto(CallContext& context, std::int32_t VehiculoID, std::int32_t ProductoID);
void EliminaVehiculoProducto(CallContext& context, std::int32_t VehiculoID, std::int32_t ProductoID);
// New prices: each item's Precio, and its Cantidad as the product's IEPS per litre. All items or
// none: a failure answers Accepted False with its text (Codigo 0) and changes no price. An empty
// list is accepted.
LibraryZelvantas::Z_TRespuestaMensaje ProgramacionPrecios(CallContext& context, const LibraryZelvantas::AProductoZ& Producto);

}  // namespace zelvantas::operations::catalogue
