#pragma once
// Receivables: the movements and document balances of customers (the due date takes the
// customer's payment term), the period closing that charges each customer its uninvoiced
// consumptions, a customer's open documents and invoices, the cancellation of a payment receipt
// and the change log of the catalogue screens.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::receivables {

using runtime::CallContext;

// Inserts the movement with its due date moved on by the customer's PlazoPago whole days (its
// time kept; an unknown customer adds none). A failure raises.
void insert_movement(CallContext& context, const LibraryZelvantas::TMovimiento& Movimiento);

// The same for remote callers: true once inserted, false on any failure.
bool AfectarMovimientos(CallContext& context, const LibraryZelvantas::TMovimiento& Movimiento);
// Inserts a document balance line (no receipt or bank), its due date moved on like a
// movement's; true once inserted, false on any failure.
bool AfectarSaldoDocumento(CallContext& context, const LibraryZelvantas::TSaldoDocumento& SaldoDocumento);

// Charges every customer, in ClienteID order, the uninvoiced consumptions of the period with a
// "CRR" movement and marks them invoiced. Each customer is one transaction that marks exactly
// the consumptions it charges; a charge not above 0, or a movement that cannot be inserted,
// leaves that customer as it was and the run goes on. A "MovimientoID" is drawn for every
// customer. True when at least one customer was charged; any other failure ends the run and
// raises, with the customers before it charged.
bool CierrePeriodo(CallContext& context, std::int32_t Periodo, std::int32_t Ejercicio, std::int32_t UsuarioID);

// The customer's documents still owing more than 0.50, by SaldoDocumentoID.
LibraryZelvantas::TDocumentosConSaldoArray DocumentosConSaldo(CallContext& context, std::int32_t ClienteID);
// The customer's invoices, by FacturaID.
LibraryZelvantas::TDocumentosCuponesArray DocumentosCupones(CallContext& context, std::int32_t ClienteID);

// Cancels a payment receipt: in one transaction its log row in BitacoraRecibo, and the deletion
// of the receipt, its movement and its balance lines. Codigo 3 when the receipt does not exist
// (or went meanwhile: nothing is written then), 2 when the cancellation failed (nothing
// written), 1 when the call already holds a transaction; Accepted with Codigo 0 otherwise.
LibraryZelvantas::Z_TRespuestaGenerica ReciboEditar(CallContext& context, const LibraryZelvantas::Z_TReciboDatos& Recibo,
                                                    std::int32_t Opcion, std::int32_t UsuarioID);

// Writes one change of a catalogue screen into Bitacora under this server's GasolineroID; the
// texts are cut to their first 50 characters. True once inserted, false on any failure.
bool InsertaBitacora(CallContext& context, std::int32_t ClienteID, std::int32_t UsuarioID, const std::string& Tabla,
                     const std::string& Campo, const std::string& ValorAnterior, const std::string& ValorNuevo);

}  // namespace zelvantas::operations::receivables
