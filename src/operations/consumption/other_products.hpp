#pragma once
// Sales of other products (oil, additives, ...) charged to a fleet card at the pump:
// GuardaOtrosProductos.
#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::consumption {

// Refuses, in this order: 1 unknown reference, 2 a NIP that differs (letter case counts), 4 a
// customer that is not active, 5 a vehicle that is not active, 3 a customer or vehicle balance
// below the larger of Parametros.Importe and the products' summed Importe (Datos is filled from
// there on). Accepted: one row of series "P" per product, in list order, each with a ticket of its
// own from "FolioOtrosID" and the first ticket as CuentaContable, which is also the answer's
// Folio; the products go into the vehicle's running totals. The balance check, the rows and the
// totals are one transaction that holds the customer, so two sales cannot spend one balance. An
// empty product list or a row that cannot be written is a failure, and nothing is written.
LibraryZelvantas::Z_Gas_TRespuestaGenerica GuardaOtrosProductos(
    runtime::CallContext& context, const LibraryZelvantas::Z_Gas_TParametroVenta& Parametros,
    const LibraryZelvantas::Z_Gas_aProductos& Producto);

}  // namespace zelvantas::operations::consumption
