#pragma once
// Stamping after the fact, for the administrative clients: stamp a stored CFDI 3.2 invoice that
// has none yet, recover a stamp the node service issued but the database never got, ask for every
// CFDI issuer's balance of stamps, and fetch a cancelled invoice's acknowledgment.
//
// Every node request carries the account V2Licencia / V2Token. The tests of an invoice stop at the
// first that fails, whose text is the answer's Mensaje; Codigo stays 0 except as the document's
// generation sets it. A refusal or silence of the node service changes nothing and writes no file.
// The files (invoicing/document/invoice_files.hpp) are written through a temporary file before
// the row is changed, so a failed write leaves the row as it was and the call can be made again.
#include <cstdint>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::stamping {

using runtime::CallContext;

// The CFDI without a stamp is generated again (sealed, sent, saved and recorded as right after it
// was stored, with the IEPS crediting key stored with it) and the generation's answer is returned.
// One with a tax authority seal but no UUID was stamped and is refused: its stamp is to be recovered.
LibraryZelvantas::Z_TRespuestaMensaje CFDI_TimbraFactura(CallContext& context, std::int32_t FacturaID);

// Asks the node service for the invoice's stamp (issuer RFC, id, series and folio); with one, the
// stamped document replaces the invoice's file and the stamp is recorded in the row. An accepted
// answer without the stamped document changes nothing and is answered as a refusal.
LibraryZelvantas::Z_TRespuestaMensaje CFDI_RecuperaTimbre(CallContext& context, std::int32_t FacturaID);

// One element per issuer of CFDI 3.2 in key order (its own version or one of its series' is 3.2),
// each with the node service's answer.
LibraryZelvantas::Z_CFD_TRespuestaSaldo CFDI_SaldoTimbres(CallContext& context);

// Fetches the acknowledgment of a cancelled, stamped CFDI, writes it to
// xml/<ddmmyyyy>/<Serie>-<Folio> AcuseCancelacion.xml byte for byte as the node service sent it
// (Windows-1252) and then records it; one already recorded is not asked for again.
LibraryZelvantas::Z_TRespuestaMensaje CFDI_AcuseCancelacion(CallContext& context, std::int32_t FacturaID);

}  // namespace zelvantas::invoicing::stamping
