#pragma once
// Batch invoicing of pending consumptions: GenerarFacturas (every customer of a billing group, one
// invoice per customer and station VAT rate), GeneraFacturasXCliente (one customer, chosen
// products, one invoice per VAT rate) and GeneraFacturaXConsumo (one customer, chosen loads).
//
// Each invoice is one transaction: its folio, keys, the marking of its loads, the receivable
// movement and balance document ("FACTURA: <serie><folio>", the total rounded to cents), and the
// invoice rows; the electronic document follows the commit. Loads are selected before the folio
// is taken; each invoice marks exactly the loads it summed, by key, and only while still pending:
// a load recorded while a run is under way stays pending for the next run, and an invoice whose
// marking finds fewer loads than it summed (another run billed them meanwhile) is rolled back and
// skipped, so no load is billed twice or without its amount, and its folio is not used.
//
// Answers (TMSGRespuesta): an invoice the writer refuses before storing it (a line priced 0, a
// kind-6 invoice without a valid TAR) is not stored and uses no folio; when nothing was stored the
// answer is not accepted, with the refusal's text and Code -1 (2 for the TAR). GenerarFacturas goes
// on with the next customer and answers Code 1 when any invoice failed; GeneraFacturasXCliente
// answers, when any of its invoices failed, the first failed invoice's Code and Mensaje, not
// accepted, with its FacturaID in ID when it was stored.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::batch {

using runtime::CallContext;

LibraryZelvantas::TMSGRespuesta GenerarFacturas(CallContext& context, const std::string& Serie, std::int32_t fol,
                                                double FechaCorte, double FechaContable, std::int32_t DiaFacturar,
                                                bool Magna, bool Premium, bool Diesel, std::int32_t EmpleadoID,
                                                std::int32_t SerieID, std::int32_t EstacionID);

LibraryZelvantas::TMSGRespuesta GeneraFacturasXCliente(CallContext& context,
                                                       const LibraryZelvantas::Z_ParametrosFacturacion& Parametros);

LibraryZelvantas::TMSGRespuesta GeneraFacturaXConsumo(CallContext& context,
                                                      const LibraryZelvantas::Z_ParametrosFacturacion& Parametros);

// The sale numbers of the loads billed by an invoice, by load time, joined with ",".
std::string BuscaTicketsFactura(CallContext& context, std::int32_t FacturaID);

}  // namespace zelvantas::invoicing::batch
