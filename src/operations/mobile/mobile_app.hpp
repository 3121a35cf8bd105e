#pragma once
// The reads of the mobile-app service (ServiceZelvantasAppMobile): a vehicle's data, limits,
// balances and authorised products by its card or tag reference, and the coupons reserved in a
// coupon group. Refusals are codes with fixed texts in Auth; a database failure is raised.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::mobile {

using runtime::CallContext;

// A reference of exactly 20 characters is looked up by its first 16. Codes 1 (no such
// reference), 2 (customer not active), 3 (vehicle not active). Balances as the card operations
// compute them; the products of the vehicle's ProductoAutorizado digits with price 0.
LibraryZelvantas::Z_App_TDatosVehiculo ConsultaReferenciaVehiculo(CallContext& context, const std::string& Referencia);
// The sum and the list of the group's coupon reservations with the customer of the first; code 20
// when the sum is 0 or there is none.
LibraryZelvantas::Z_App_TRespuestaAutorizacionCupon ConsultaCuponAutorizacion(CallContext& context,
                                                                              std::int32_t Grupo);

// A product's number, name and price; all empty for an unknown product. Not a remote operation.
LibraryZelvantas::Z_App_TDatosProducto ConsultaProducto(CallContext& context, std::int32_t ProductoID);

}  // namespace zelvantas::operations::mobile
