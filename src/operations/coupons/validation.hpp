#pragma once
// Coupon validation: a station, an administrative client or the cash desk presents a coupon by its
// barcode or its short code. A valid coupon is reserved for the load by a coupon authorisation
// (Autorizacion, Tipo 2, Referencia = its barcode, VehiculoID = its number) until its group is
// burnt or released; the cash desk's manual coupon is burnt at once with its consumption.
//
// The reservation and the burn lock the coupon and judge its status and reservation as read under
// the lock, so two calls presenting one coupon at the same time never both reserve or burn it.
// Refusals travel in MsnError with Valido false ("^" is the pump terminal's line break); a database
// failure outside the authorisation's store raises.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupons {

using runtime::CallContext;

// The log of the reservation's debug line (written when the debug switch is on).
inline constexpr const char* kDebugLog = "DebugZelvantas";

// Validates a coupon at the pump island or, with Autoriza.Referencia "CAJA", at the cash desk, and
// reserves it in group `Grupo` (0: a new group). A coupon for the cash desk only is refused at the
// island before anything else; otherwise the last failing check is reported. The answer's
// CuentaContable carries the customer's coupon classification.
LibraryZelvantas::TCuponValido ObtenCuponValido(CallContext& context, const std::string& Barras, std::int32_t Grupo,
                                                const LibraryZelvantas::TAutoriza& Autoriza);
// Validates a coupon for an administrative client by its barcode (more than 12 characters) and
// reserves it under its own customer; the first failing check is reported.
LibraryZelvantas::TCuponValido VerificaCuponAdmon(CallContext& context, const std::string& Referencia,
                                                  const LibraryZelvantas::TAutoriza& Autoriza);
// Validates a coupon entered at the cash desk and burns it at once with its consumption (series
// "CM", product 1 at its catalogue price), all in one transaction. Answers the ticket number in
// CuponID; a consumption that cannot be recorded undoes the burn. Product 1 without a price is
// refused (Error) with nothing written.
LibraryZelvantas::TCuponValido CuponManual(CallContext& context, std::int32_t EstacionID, std::int32_t TurnoID,
                                           std::int32_t BombaID, const std::string& Barras);
// The customer of the newest coupon with the barcode; 0 when none.
std::int32_t ClienteCupon(CallContext& context, const std::string& Barra);
// The status letter of the coupon of a barcode or a coupon number; empty when none.
std::string StatusCupon(CallContext& context, const std::string& Codigo);

}  // namespace zelvantas::operations::coupons
