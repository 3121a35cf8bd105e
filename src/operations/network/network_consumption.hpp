#pragma once
// The consumption records the network operations hand to the consumption inserts, and the
// reading of a vehicle's authorised products.
#include <cstdint>
#include <string_view>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"
#include "runtime/door_checks.hpp"

namespace zelvantas::operations::network {

// What the station's loads share: product, station, amount; the tax and IEPS from the catalogue,
// the configured station owner, an automatic load in shift 0, nothing invoiced or audited. The
// caller sets the load's dates, ticket, card, pump, price, quantity and owner.
LibraryZelvantas::TConsumo station_load(runtime::CallContext& context, std::int32_t EstacionID,
                                        std::int32_t ProductoID, double Importe);


// The amounts and the date of a station's request checked before anything is read or stored: each
// a number a money column holds, the date in the years 1 to 9999.
runtime::DoorCheck check_request(const LibraryZelvantas::Z_TAutorizaConsumo& request);

// The consumption of a request of a station that sent its own ticket, quantity and price
// (series "EXT"); the customer and vehicle are the caller's.
LibraryZelvantas::TConsumo requested_load(runtime::CallContext& context,
                                          const LibraryZelvantas::Z_TAutorizaConsumo& request);

// A vehicle's authorised products ("123", "13") as a number; 0 when the text is no whole number.
std::int32_t products_as_number(std::string_view ProductoAutorizado);

}  // namespace zelvantas::operations::network
