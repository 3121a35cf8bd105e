#pragma once
// The invoice writer: every invoice the server issues is stored here. The amounts are recomputed
// by the invoice's IEPS mode and kind, the invoice is stored with its lines, its coupon lines and
// the coupons they create, the IEPS crediting key (TAR) of a kind-6 invoice is found and kept,
// and with electronic invoicing on the electronic document follows once the rows are committed.
// The caller's texts are cut to their columns: NumCtaPago to 50 characters, Comentarios to 255,
// a coupon line's Referencia to 50; Tickets is kept whole.
//
// The rows of one invoice are one transaction (inside the caller's, when it holds one: then the
// caller's folio, keys, markings and movement go or stay with them). The electronic document is
// made only after the commit, so a refused seal or stamp keeps the invoice: it can be stamped
// again later.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"
#include "runtime/door_checks.hpp"

namespace zelvantas::invoicing::writer {

using runtime::CallContext;

// What storing an invoice's rows gave: `stored` with the TAR found, or the refusal (nothing stored).
struct StoredInvoice {
    bool stored = false;
    std::string TAR;
    LibraryZelvantas::Z_TRespuestaMensaje refusal;
};

// Refusals before anything is written:
// - a line of price 0 (or of quantity 0 in IEPS mode 1): not accepted, Codigo 0,
//   "ERROR: Precio en cero para el producto <ProductoID>";
// - with electronic invoicing on, a kind-6 invoice whose TAR is not one of the tax authority's
//   keys: not accepted, Codigo 2, "ERROR: No se encontró la clave TAR de la estación";
// - with electronic invoicing on, a text the document carries that it cannot hold
//   (document_texts.hpp): not accepted, Codigo 0, "ERROR: <field> tiene un caracter que no puede
//   escribirse en el documento".
// A kind-6 invoice with ComplementoID 1 and no ComplementoDatos raises
// "Array index out of bounds (0)."; a failed statement raises. Either leaves nothing written.
StoredInvoice GuardaFacturaFilas(CallContext& context, const LibraryZelvantas::TDatosFactura& Datos);

// The answer of an invoice operation whose arguments were refused at the door (nothing drawn,
// nothing stored): not accepted, Code -1, "ERROR: " and the refusal.
LibraryZelvantas::TMSGRespuesta refused_at_door(const runtime::DoorCheck& door);

// With electronic invoicing on, the electronic document of a stored invoice; otherwise accepted.
LibraryZelvantas::Z_TRespuestaMensaje TerminaFactura(CallContext& context, std::int32_t FacturaID,
                                                     const std::string& TAR);

// Both, for a caller without a transaction of its own. The caller's record is not changed.
LibraryZelvantas::Z_TRespuestaMensaje GuardaFactura(CallContext& context, const LibraryZelvantas::TDatosFactura& Datos);

// The next folio of a series, taken in one statement (two callers never get the same folio); the
// last folio is still given. -1 when the series has none left or does not exist.
std::int32_t FolioSiguiente(CallContext& context, std::int32_t SerieID);

// The amount routines, on the writer's copy.
void CalculaFactura(CallContext& context, LibraryZelvantas::TDatosFactura& Datos);
void CalculaFacturaSinIEPS(CallContext& context, LibraryZelvantas::TDatosFactura& Datos);
void CalculaFacturaEstimulo(CallContext& context, LibraryZelvantas::TDatosFactura& Datos);

// A coupon's barcode: the key, its check digit, and the check digit of both.
std::string CodigoBarrasCupon(std::int32_t CuponID);

}  // namespace zelvantas::invoicing::writer
