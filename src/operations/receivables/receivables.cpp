/*
 * Writes customer movements, balance lines and period charges, lists open documents and invoices
 * as display rows, cancels receipts and logs catalogue changes. Movements of remote callers and of
 * the period closing share insert_movement, which adds the customer's payment term to the due
 * date. The single-record writers catch exceptions, log them and answer false or a code; the
 * closing guards just its insertion, and the two lists let exceptions through. Steps that belong
 * together hold a runtime::Transaction, which is undone when its scope ends before commit().
 */
#include "operations/receivables/receivables.hpp"

#include <chrono>
#include <exception>
#include <optional>

#include "operations/catalogue/catalogue.hpp"
#include "operations/receivables/display_formats.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::receivables {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;

namespace {

// The due date of a customer's movement or balance line: the customer's payment term later.
double due_date(CallContext& context, std::int32_t ClienteID, double FechaVencimiento) {
    const std::optional<TCliente> cliente = catalogue::DatosCliente(context, ClienteID);
    const int plazo = cliente ? cliente->PlazoPago : 0;
    // With PlazoPago 30, 1 March 10:00 becomes 31 March 10:00. A term of 0 returns the value as it
    // came, without a conversion to CivilTime and back.
    return plazo == 0 ? FechaVencimiento : to_ole_date(add_days(from_ole_date(FechaVencimiento), plazo));
}

double today(const CallContext& context) {
    const CivilTime now = context.now();
    // Just year, month and day are carried over, so the time of day of the call does not enter the
    // date.
    return to_ole_date(CivilTime{.year = now.year, .month = now.month, .day = now.day});
}

// A date field of a row as a parameter: NULL stays NULL.
template <typename Statement>
void copy_date(Statement& statement, const data::Dataset& row, const char* field) {
    // An empty text is taken as NULL and the parameter is then not set at all. One name serves for
    // both, so the row's field and the statement's parameter must be called the same.
    if (!row.as_text(field).empty()) statement.param(field, data::DateTime{row.as_date_time(field)});
}

}  // namespace

// Opens no transaction and catches nothing, so it can run inside the caller's: CierrePeriodo
// relies on this to store the movement together with its marks, and AfectarMovimientos turns the
// exception into false.
void insert_movement(CallContext& context, const TMovimiento& Movimiento) {
    // Callers must pass the due date before the payment term is added; one already moved on would
    // get the term twice.
    const double vencimiento = due_date(context, Movimiento.ClienteID, Movimiento.FechaVencimiento);
    context.command(commands::spInsertarMovimiento)
        .param("MovimientoID", Movimiento.MovimientoID)
        .param("FechaMovimiento", data::DateTime{Movimiento.FechaMovimiento})
        .param("FechaVencimiento", data::DateTime{vencimiento})
        .param("Referencia", Movimiento.Referencia)
        .param("Ejercicio", Movimiento.Ejercicio)
        .param("Periodo", Movimiento.Periodo)
        .param("CargoAbono", Movimiento.CargoAbono)
        .param("Cargo", Movimiento.Cargo)
        .param("Abono", Movimiento.Abono)
        .param("FechaRegistro", data::DateTime{Movimiento.FechaRegistro})
        .param("Origen", Movimiento.Origen)
        .param("AfectaSaldos", Movimiento.AfectaSaldos)
        .param("TipoMovimientoID", Movimiento.TipoMovimiento)
        .param("UsuarioID", Movimiento.UsuarioID)
        .param("ClienteID", Movimiento.ClienteID)
        .execute();
}

bool AfectarMovimientos(CallContext& context, const TMovimiento& Movimiento) {
    // Amounts, dates and texts are checked before the database is touched. A refused value answers
    // false without passing through the log_error below.
    const runtime::DoorCheck door = runtime::DoorCheck()
                                        .amount("Cargo", Movimiento.Cargo)
                                        .amount("Abono", Movimiento.Abono)
                                        .date("FechaMovimiento", Movimiento.FechaMovimiento)
                                        .date("FechaVencimiento", Movimiento.FechaVencimiento)
                                        .date("FechaRegistro", Movimiento.FechaRegistro)
                                        .column("Movimiento", "Referencia", Movimiento.Referencia)
                                        .column("Movimiento", "Origen", Movimiento.Origen);
    if (!door) return false;
    try {
        insert_movement(context, Movimiento);
        return true;
    } catch (const std::exception& e) {
        context.log_error("AfectarMovimientos", e.what());
        return false;
    }
}

bool AfectarSaldoDocumento(CallContext& context, const TSaldoDocumento& SaldoDocumento) {
    // As for movements, a refused value answers false before the customer is looked up or a
    // transaction begins.
    const runtime::DoorCheck door = runtime::DoorCheck()
                                        .amount("Cargo", SaldoDocumento.Cargo)
                                        .amount("Abono", SaldoDocumento.Abono)
                                        .date("Fecha", SaldoDocumento.Fecha)
                                        .date("FechaVencimiento", SaldoDocumento.FechaVencimiento)
                                        .column("SaldoDocumento", "Referencia", SaldoDocumento.Referencia);
    if (!door) return false;
    try {
        // Worked out before the transaction begins, so the customer lookup does not lengthen the
        // time the movement is held.
        const double vencimiento = due_date(context, SaldoDocumento.ClienteID, SaldoDocumento.FechaVencimiento);
        // The line's movement is shared while the line is written: the cancellation of the
        // movement's invoice, which deletes its lines, either counts this one or waits for it.
        runtime::Transaction transaction(context);
        // Opened for its hold on the movement and not for its rows, which are not read. It has to
        // precede the insertion and share its transaction; otherwise a cancellation could delete
        // the movement's lines in between and leave this one behind.
        context.dataset(datasets::spInsertaSaldoDocumentos_CompartirMovimiento)
            .param("MovimientoID", SaldoDocumento.MovimientoID)
            .open();
        context.command(commands::spInsertaSaldoDocumentos)
            .param("SaldoDocumentoID", SaldoDocumento.SaldoDocumentoID)
            .param("Fecha", data::DateTime{SaldoDocumento.Fecha})
            .param("FechaVencimiento", data::DateTime{vencimiento})
            .param("Cargo", SaldoDocumento.Cargo)
            .param("Abono", SaldoDocumento.Abono)
            .param("Referencia", SaldoDocumento.Referencia)
            .param("ClienteID", SaldoDocumento.ClienteID)
            .param("MovimientoID", SaldoDocumento.MovimientoID)
            .execute();
        // An exception in any earlier step skips this line and the unwinding undoes the
        // transaction, so the false answered below means that no line was stored.
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        context.log_error("AfectarSaldoDocumento", e.what());
        return false;
    }
}

bool CierrePeriodo(CallContext& context, std::int32_t Periodo, std::int32_t Ejercicio, std::int32_t UsuarioID) {
    // Read once for the whole run, so customers charged before and after midnight carry the same
    // date.
    const double hoy = today(context);
    bool charged = false;
    auto clientes = context.dataset(datasets::dbo_Cliente);
    for (clientes.open(); !clientes.eof(); clientes.next()) {
        TMovimiento movimiento;
        movimiento.ClienteID = clientes.as_integer("ClienteID");
        // Drawn before the customer's transaction, so the number is used whether or not the
        // customer is charged.
        movimiento.MovimientoID = runtime::Folio(context, "MovimientoID", "");

        // Declared inside the loop body, so each `continue` below ends it uncommitted before the
        // next customer begins.
        runtime::Transaction transaction(context);
        // Reading this dataset is also what marks the consumptions, so the amounts summed are
        // those of the marked rows. It must stay inside the transaction: outside it, a customer
        // whose movement fails would keep marks without a charge.
        auto cargo = context.dataset(datasets::CargoCierreCliente);
        cargo.param("ClienteID", movimiento.ClienteID).param("Periodo", Periodo).param("Ejercicio", Ejercicio);
        double suma = 0;
        for (cargo.open(); !cargo.eof(); cargo.next()) suma += cargo.as_double("Importe");

        // The due date starts as today because insert_movement adds the term: with PlazoPago 15, a
        // closing on 1 March falls due on 16 March. Adding the term here as well would count it
        // twice.
        movimiento.FechaMovimiento = movimiento.FechaVencimiento = movimiento.FechaRegistro = hoy;
        movimiento.Referencia = "CIERRE DE PERIODO " + std::to_string(Periodo) + " EJERCICIO " + std::to_string(Ejercicio);
        movimiento.Ejercicio = Ejercicio;
        movimiento.Periodo = Periodo;
        movimiento.CargoAbono = "C";
        // Rounded once, after adding: 10.00004 + 10.00004 charges 20.0001, while rounding each row
        // first would charge 20.0000. The test for a charge uses the rounded value, so a sum of
        // 0.00004 becomes 0 and leaves the customer uncharged.
        movimiento.Cargo = runtime::Redondea(4, suma);
        movimiento.Abono = 0;
        movimiento.Origen = "AUTO";
        movimiento.AfectaSaldos = false;
        movimiento.TipoMovimiento = "CRR";
        movimiento.UsuarioID = UsuarioID;
        // Without a charge the transaction ends unused and the marks, if any, are undone.
        if (movimiento.Cargo <= 0) continue;
        // A failure leaves this customer uncharged and unmarked.
        if (!context.try_step("CierrePeriodo", [&] { insert_movement(context, movimiento); })) continue;
        // Movement and marks become permanent together here. The flag is set afterwards and not
        // reset, so one charged customer is enough for true even when later ones are skipped.
        transaction.commit();
        charged = true;
    }
    return charged;
}

// Which documents are still open is decided by the dataset; no row is filtered here. A customer
// without rows gets an empty array.
TDocumentosConSaldoArray DocumentosConSaldo(CallContext& context, std::int32_t ClienteID) {
    TDocumentosConSaldoArray documentos;
    auto saldo = context.dataset(datasets::spSaldoDocumento);
    saldo.param("ClienteID", ClienteID);
    for (saldo.open(); !saldo.eof(); saldo.next()) {
        TDocumentosConSaldo documento;
        documento.Importe = saldo.as_double("Importe");
        documento.Saldo = saldo.as_double("Saldo");
        documento.Fecha = saldo.as_date_time("Fecha");
        documento.Vencimiento = saldo.as_date_time("Vencimiento");
        documento.MovimientoID = saldo.as_integer("MovimientoID");
        documento.Factura = saldo.as_text("Referencia");
        // The row's own Referencia has gone into Factura, and the answer's Referencia is this
        // composed text. Factura "A12" with a balance of 1234.5 due on 5 March 2026 gives
        // "Movimiento:[A12] Saldo:[$1,234.50] Vencimiento[05/mar/2026]".
        documento.Referencia = runtime::format_text("Movimiento:[%s] Saldo:[%s] Vencimiento[%s]", documento.Factura,
                                                    money_text(documento.Saldo),
                                                    short_date_text(from_ole_date(documento.Vencimiento)));
        documentos.push_back(std::move(documento));
    }
    return documentos;
}

TDocumentosCuponesArray DocumentosCupones(CallContext& context, std::int32_t ClienteID) {
    TDocumentosCuponesArray documentos;
    auto facturas = context.dataset(datasets::spFacturasCliente);
    facturas.param("ClienteID", ClienteID);
    for (facturas.open(); !facturas.eof(); facturas.next()) {
        TDocumentoCupones documento;
        documento.Serie = facturas.as_text("Serie");
        documento.aFolio = facturas.as_integer("Folio");
        // Folio 15 of series "B" with a Total of 300 reads "Folio:[15] Serie:[B]
        // Importe[$300.00]". The total appears in this text alone; the answer gets no numeric
        // field for it here.
        documento.Referencia = runtime::format_text("Folio:[%s] Serie:[%s] Importe[%s]", std::to_string(documento.aFolio),
                                                    documento.Serie, money_text(facturas.as_double("Total")));
        documentos.push_back(std::move(documento));
    }
    return documentos;
}

namespace {

// These numbers reach the client in Auth.Codigo, so renumbering them changes the answer's meaning
// for callers. Only 0 counts as accepted.
enum CodigoRecibo : std::int32_t { kReciboCancelado = 0, kTransaccionPendiente = 1, kErrorAlEliminar = 2, kReciboNoEncontrado = 3 };

// Success and any code without a case give an empty text, so a new code needs its own case here to
// tell the client anything.
const char* recibo_mensaje(std::int32_t codigo) {
    switch (codigo) {
        case kTransaccionPendiente: return "ERROR: Una transacción esta pendiente por ser finalizada";
        case kErrorAlEliminar: return "ERROR: Se encontro un error al tratar de eliminar los registros";
        case kReciboNoEncontrado: return "ERROR: El recibo especificado no fue encontrado";
        default: return "";
    }
}

// The cancellation itself, in one transaction: the receipt's deletion must find the receipt
// (a parallel cancellation that came first has removed it), then the log row, the movement and
// the balance lines. Nothing stays unless all of it is done.
std::int32_t cancel_receipt(CallContext& context, const data::Dataset& recibo, std::int32_t UsuarioID) {
    const std::int32_t ReciboID = recibo.as_integer("ReciboID");
    const std::int32_t MovimientoID = recibo.as_integer("MovimientoID");
    runtime::Transaction transaction(context);
    // The row count settles which of two parallel cancellations goes on: both may have read the
    // receipt, but just one deletion removes it. This must come first, so that the loser returns
    // before it has written a log row.
    if (context.command(commands::EliminaRecibo).param("ReciboID", ReciboID).execute() != 1) return kReciboNoEncontrado;

    auto bitacora = context.command(commands::Insert_dbo_BitacoraRecibo);
    bitacora.param("BitacoraReciboID", runtime::Folio(context, "BitacoraReciboID", ""));
    copy_date(bitacora, recibo, "FechaCaptura");
    copy_date(bitacora, recibo, "FechaMovimiento");
    // Filled from the row ReciboEditar read beforehand, since the receipt itself is already
    // deleted at this point. UsuarioID is the user stored on the receipt; UsuarioCancelacionID is
    // the one cancelling it now.
    bitacora.param("Folio", recibo.as_integer("Folio"))
        .param("Cheque", recibo.as_text("Cheque"))
        .param("Referencia", recibo.as_text("Referencia"))
        .param("Importe", recibo.as_double("Importe"))
        .param("UsuarioID", recibo.as_integer("UsuarioID"))
        .param("ClienteID", recibo.as_integer("ClienteID"))
        .param("EstacionID", recibo.as_integer("EstacionID"))
        .param("FechaServidor", data::DateTime{to_ole_date(context.now())})
        .param("UsuarioCancelacionID", UsuarioID)
        .param("MovimientoID", MovimientoID)
        .execute();
    // The movement goes by MovimientoID and the balance lines by ReciboID. Their row counts are
    // not tested, so a receipt without balance lines can still be cancelled.
    context.command(commands::EliminaMovimientoRecibo).param("MovimientoID", MovimientoID).execute();
    context.command(commands::EliminaSaldoDocumentoRecibo).param("ReciboID", ReciboID).execute();
    transaction.commit();
    return kReciboCancelado;
}

}  // namespace

Z_TRespuestaGenerica ReciboEditar(CallContext& context, const Z_TReciboDatos& Recibo, std::int32_t, std::int32_t UsuarioID) {
    Z_TRespuestaGenerica respuesta;
    auto recibo = context.dataset(datasets::BuscaDatosReciboXID);
    recibo.param("ReciboID", Recibo.ReciboID).open();
    std::int32_t codigo = kReciboNoEncontrado;
    // Tested before the transaction, so a missing receipt answers 3 even when the call already
    // holds one.
    if (recibo.eof()) {
        codigo = kReciboNoEncontrado;
    } else if (context.connection().in_transaction()) {
        // cancel_receipt must own its transaction to keep its all-or-nothing rule, so nothing is
        // attempted inside one that is already open.
        codigo = kTransaccionPendiente;
    } else {
        try {
            // Gives 0 or 3. Anything thrown, the commit included, becomes 2, and by then the
            // unwinding has already undone the transaction.
            codigo = cancel_receipt(context, recibo, UsuarioID);
        } catch (const std::exception& e) {
            context.log_error("ReciboEditar", e.what());
            codigo = kErrorAlEliminar;
        }
    }
    // All three fields come from the one code, so acceptance, number and text cannot disagree.
    respuesta.Auth->Accepted = codigo == kReciboCancelado;
    respuesta.Auth->Codigo = codigo;
    respuesta.Auth->Mensaje = recibo_mensaje(codigo);
    return respuesta;
}

bool InsertaBitacora(CallContext& context, std::int32_t ClienteID, std::int32_t UsuarioID, const std::string& Tabla,
                     const std::string& Campo, const std::string& ValorAnterior, const std::string& ValorNuevo) {
    // The log's texts are cut to their columns.
    try {
        // Drawing the key stands inside the try as well, so its failure also answers false and
        // does not interrupt the caller. Cutting the texts keeps an overlong value from costing
        // the entry: of a 60-character ValorNuevo the first 50 are stored.
        context.command(commands::spInsertaBitacora)
            .param("BitacoraID", runtime::Folio(context, "BitacoraID", ""))
            .param("ClienteID", ClienteID)
            .param("GasolineroID", context.settings().GasolineroID)
            .param("UsuarioID", UsuarioID)
            .param("Tabla", runtime::fit_to_column("Bitacora", "Tabla", Tabla))
            .param("Campo", runtime::fit_to_column("Bitacora", "Campo", Campo))
            .param("ValorAnterior", runtime::fit_to_column("Bitacora", "ValorAnterior", ValorAnterior))
            .param("ValorNuevo", runtime::fit_to_column("Bitacora", "ValorNuevo", ValorNuevo))
            .param("Fecha", data::DateTime{to_ole_date(context.now())})
            .execute();
        return true;
    } catch (const std::exception& e) {
        context.log_error("InsertaBitacora", e.what());
        return false;
    }
}

}  // namespace zelvantas::operations::receivables
