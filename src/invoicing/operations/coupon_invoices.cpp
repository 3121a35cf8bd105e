/*
 * Bills coupon loads against an invoice found by series and folio, in a single transaction. The
 * loads are read and summed first, and the keys gathered on the way decide which loads are then
 * marked, so the total and the marked loads stay the same set. The receivable movement and the
 * balance document both take their amount from that one sum. A return before the commit leaves
 * nothing written. A separate lookup answers whether a folio can be used.
 */
#include "invoicing/operations/coupon_invoices.hpp"

#include <chrono>
#include <cmath>

#include "LibraryZelvantas_types.hpp"
#include "operations/receivables/receivables.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::coupons {

namespace datasets = data::datasets;
namespace commands = data::commands;

std::int32_t GeneraFacturasXClienteCupones(CallContext& context, std::int32_t ClienteID, const std::string& Productos,
                                           double FechaCorte, double FechaContable, std::int32_t EmpleadoID,
                                           const std::string& Serie, std::int32_t aFolio) {
    // Both dates are checked before the transaction opens, so a refused date raises without
    // touching the database.
    runtime::DoorCheck().date("FechaCorte", FechaCorte).date("FechaContable", FechaContable).raise_if_refused();
    runtime::Transaction transaction(context);
    auto factura = context.dataset(datasets::spBuscaFolioCupon);
    factura.param("Folio", aFolio).param("Serie", Serie).open();
    if (factura.eof()) return -2;
    const std::int32_t FacturaID = factura.as_integer("FacturaID");
    const std::int32_t MovimientoID = factura.as_integer("MovimientoID");
    factura.close();

    // Amounts in fixed point (ten-thousandths, halves to even), one sum over every rate.
    std::int64_t T = 0;
    std::int64_t cargas = 0;
    std::string consumos = ",";  // the keys of the loads summed, ",<ConsumoID>," each
    std::int32_t plazo = 0;
    {
        auto rows = context.dataset(datasets::spObtenConsumosXClienteCupones);
        rows.param("ClienteID", ClienteID)
            .param("FechaCorte", data::DateTime{FechaCorte})
            .param("CadTicket", Productos)
            .open();
        // No rows means no pending loads match the customer, cut-off date and tickets.
        if (rows.eof()) return 0;
        // The payment term is taken from the first row, before the loop moves past it.
        plazo = rows.as_integer("PlazoPago");
        for (; !rows.eof(); rows.next()) {
            // Each row is rounded before it is added, so the sum carries no binary drift: 350.25
            // and 99.50 become 3502500 and 995000, and 4497500 is written as 449.75.
            T += static_cast<std::int64_t>(std::nearbyint(rows.as_double("Importe") * 10000));
            cargas += rows.as_integer("Cargas");
            // A row can stand for several loads: rows with "12,15" and "20" give ",12,15,20,". The
            // comma on both sides of each key keeps 12 distinct from 112.
            consumos += rows.as_text("Consumos") + ",";
        }
    }
    auto existe = context.dataset(datasets::spExisteMovimiento);
    existe.param("MovimientoID", MovimientoID).open();
    // The movement number belongs to the invoice, so a repeated call for the same invoice stops
    // here, before any load is marked.
    if (!existe.eof()) return -3;
    existe.close();

    // Exactly the loads summed, while still pending.
    const std::int64_t marcadas = context.command(commands::spActualizaConsumosAFacturar)
                                      .param("ClienteID", ClienteID)
                                      .param("FacturaID", FacturaID)
                                      .param("Consumos", consumos)
                                      .execute();
    // With 3 loads summed and only 2 marked, the total would include a load this invoice does not
    // hold.
    if (marcadas < cargas) return 0;  // another call billed some of them meanwhile: rolled back

    const CivilTime contable = from_ole_date(FechaContable);
    const CivilTime now = context.now();
    LibraryZelvantas::TMovimiento movimiento;
    movimiento.MovimientoID = MovimientoID;
    movimiento.FechaMovimiento = FechaContable;
    movimiento.FechaVencimiento = FechaContable;  // the customer's term is added on insert
    movimiento.Referencia = "FACTURA CUPONES: " + Serie + std::to_string(aFolio);
    movimiento.Ejercicio = contable.year;
    movimiento.Periodo = contable.month;
    movimiento.CargoAbono = "C";
    // Converted back from ten-thousandths without rounding to cents.
    movimiento.Cargo = double(T) / 10000;
    movimiento.Abono = 0;
    movimiento.FechaRegistro = to_ole_date(CivilTime{.year = now.year, .month = now.month, .day = now.day});
    movimiento.Origen = "AUTO";
    movimiento.AfectaSaldos = false;
    movimiento.TipoMovimiento = "FAC";
    movimiento.UsuarioID = EmpleadoID;
    movimiento.ClienteID = ClienteID;
    operations::receivables::insert_movement(context, movimiento);

    // The balance document gets its due date worked out here, unlike the movement: 15 January with
    // a term of 30 days falls due on 14 February.
    const CivilTime vence = add_days(contable, plazo);
    context.command(commands::spInsertaSaldoDocumentos)
        .param("SaldoDocumentoID", runtime::Folio(context, "SaldoDocID", ""))
        .param("Fecha", data::DateTime{FechaContable})
        .param("FechaVencimiento", data::DateTime{to_ole_date(vence)})
        .param("Cargo", double(T) / 10000)
        .param("Abono", 0.0)
        .param("Referencia", movimiento.Referencia)
        .param("ClienteID", ClienteID)
        .param("MovimientoID", MovimientoID)
        .param("ReciboID", 0)
        .param("BancoID", 0)
        .execute();
    transaction.commit();
    return MovimientoID;
}

// The station owner comes from the server's settings, so a caller cannot ask about another owner's
// range.
std::int32_t FolioActual2(CallContext& context, const std::string& Serie, std::int32_t folio) {
    auto answer = context.dataset(datasets::spFolioActual2);
    answer.param("Serie", Serie).param("folio", folio).param("GasolineroID", context.settings().GasolineroID).open();
    return answer.as_integer("Folio");
}

}  // namespace zelvantas::invoicing::coupons
