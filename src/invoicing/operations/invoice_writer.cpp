/*
 * Turns the gross amounts of an incoming invoice into net lines, subtotal and tax, and stores
 * header, detail lines and coupons in one transaction. The amount routines rewrite the record in
 * place and build on each other's results, so their order matters; they work on a copy, and the
 * outcome is what the insert statements receive. A refusal before the transaction writes nothing,
 * and one inside it returns without the commit, which undoes the rows. Only a committed invoice
 * goes on to the electronic document, so a failure there leaves the stored rows in place.
 */
#include "invoicing/operations/invoice_writer.hpp"

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "invoicing/operations/document_texts.hpp"
#include "invoicing/operations/electronic_invoice.hpp"
#include "operations/lookups/lookups.hpp"
#include "platform/system/error.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/numeric_helpers.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::writer {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;
using runtime::Redondea;

namespace {

Z_TRespuestaMensaje refusal(int codigo, std::string mensaje) {
    Z_TRespuestaMensaje respuesta;
    respuesta.Codigo = codigo;
    respuesta.Mensaje = std::move(mensaje);
    return respuesta;
}

// A line whose price (or, for `cantidad`, quantity) the next amount routine would divide by, at 0.
const TDetalleFactura* line_at_zero(const TDatosFactura& datos, bool cantidad) {
    // The test is for exactly 0, so a negative value passes. The pointer returned leads into
    // `datos` and must not outlive it.
    for (const auto& line : *datos.DetalleFactura)
        if ((cantidad ? line->Cantidad : line->Precio) == 0) return &*line;
    return nullptr;
}

// Names the product of the first offending line. The same text answers a zero quantity.
StoredInvoice zero_price(const TDetalleFactura& line) {
    StoredInvoice result;
    result.refusal = refusal(0, "ERROR: Precio en cero para el producto " + std::to_string(line.ProductoID));
    return result;
}

// The IEPS crediting key of a kind-6 invoice, as the decimal text of the station's ClaveTAR:
// of the station named in ComplementoDatos (ComplementoID 1) or of the station that sold the most
// litres billed by the invoice (ComplementoID 2). "002" and "003" mark a station not found.
std::string find_tar(CallContext& context, const TFactura& factura) {
    if (factura.ComplementoID == 1) {
        auto estacion = context.dataset(datasets::Factura_BuscaTARxEstacion);
        // The station's key as text; one that is no number finds no station.
        const std::string& text = factura.ComplementoDatos->at(0);
        // `end` shows where the number stopped: "12" gives 12, while "12a" leaves `end` on the "a"
        // and becomes -1. Empty text needs its own test, because there `end` already points at the
        // terminator and the parse would pass as 0.
        char* end = nullptr;
        const long EstacionID = std::strtol(text.c_str(), &end, 10);
        estacion.param("EstacionID", text.empty() || *end != '\0' ? -1 : int(EstacionID)).open();
        return estacion.eof() ? "002" : std::to_string(estacion.as_integer("ClaveTAR"));
    }
    // Looks up by invoice key, so it depends on the caller having the invoice's rows in place
    // within the same transaction.
    if (factura.ComplementoID == 2) {
        auto consumos = context.dataset(datasets::Factura_BuscaTARxConsumos);
        consumos.param("FacturaID", factura.FacturaID).open();
        return consumos.eof() ? "003" : std::to_string(consumos.as_integer("ClaveTAR"));
    }
    // Any other ComplementoID yields an empty key, which the caller still puts through its
    // validity check when electronic invoicing is on.
    return {};
}

// TAR goes in empty here; for a kind-6 invoice a later statement in the same transaction fills it
// once the key is found. The amounts are written as they stand, so the calculations must be
// finished before this call.
void insert_header(CallContext& context, const TFactura& f) {
    context.command(commands::spInsertarFactura)
        .param("FacturaID", f.FacturaID)
        .param("Serie", f.Serie)
        .param("Folio", f.Folio)
        .param("Fecha", data::DateTime{f.Fecha})
        .param("FechaVencimiento", data::DateTime{f.FechaVencimiento})
        .param("FechaImpresion", data::DateTime{f.FechaImpresion})
        .param("Ejercicio", f.Ejercicio)
        .param("Periodo", f.Periodo)
        .param("Subtotal", f.Subtotal)
        .param("Impuesto", f.Impuesto)
        .param("Total", f.Total)
        .param("Saldo", f.Saldo)
        .param("Tickets", f.Tickets)
        .param("ClienteID", f.ClienteID)
        .param("UsuarioID", f.UsuarioID)
        .param("MovimientoID", f.MovimientoID)
        .param("IVA", f.IVA)
        .param("SerieID", f.SerieID)
        .param("RazonSocialID", f.RazonSocialID)
        .param("Cancelada", false)
        .param("Status", 0)
        .param("FormaPagoID", f.FormaPagoID)
        .param("MetodoPagoID", f.MetodoPagoID)
        .param("FacturaTipo", f.FacturaTipo)
        .param("Version", f.Version)
        .param("TipoCambio", f.TipoCambio)
        .param("MonedaID", f.MonedaID)
        .param("NumCtaPago", runtime::fit_to_column("Factura", "NumCtaPago", f.NumCtaPago))
        .param("Comentarios", runtime::fit_to_column("Factura", "Comentarios", f.Comentarios))
        .param("EstacionID", f.EstacionID)
        .param("TAR", "")
        .execute();
}

// Stores the coupon line, then one coupon row for each whole unit of its quantity, every one tied
// to the line by DetalleCuponID.
void insert_coupons(CallContext& context, const TFactura& f, const TDetalleCupon& line) {
    const std::int32_t DetalleCuponID = runtime::Folio(context, "DetalleCuponID", "");
    context.command(commands::spInsertaDetalleCupon)
        .param("DetalleCuponID", DetalleCuponID)
        .param("Denominacion", line.Denominacion)
        .param("Cantidad", line.Cantidad)
        .param("Referencia", runtime::fit_to_column("DetalleCupon", "Referencia", line.Referencia))
        .param("FacturaID", f.FacturaID)
        .execute();
    // A quantity below 1, negative ones included, keeps its line row but yields no coupons; above
    // that any fraction is dropped.
    const auto count = line.Cantidad >= 1 ? static_cast<std::int64_t>(line.Cantidad) : 0;
    if (count == 0) return;
    // Checked before the count is narrowed to 32 bits for the block request; the exception leaves
    // the caller's transaction uncommitted.
    if (count > std::numeric_limits<std::int32_t>::max())
        throw Error(fmt::format("{} coupons are more than one counter can number", count));
    // The line's coupons take consecutive numbers, drawn at once.
    const std::int32_t first =
        runtime::FolioBlock(context.connection(), "CuponID", "", static_cast<std::int32_t>(count));
    // With a first number of 501 and a count of 3, the coupons are 501, 502 and 503.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t CuponID = first + i;
        // Status, the issue date's parts, Secuencia and EstacionID are not the writer's: they
        // keep the empty values the statement gives them.
        context.command(commands::spInsertarCupon)
            .param("CuponID", CuponID)
            .param("Importe", line.Denominacion)
            .param("Status", "")
            .param("FechaEmision", data::DateTime{f.Fecha})
            .param("Ejercicio", 0)
            .param("Periodo", 0)
            .param("Dia", 0)
            .param("Barras", CodigoBarrasCupon(CuponID))
            .param("Secuencia", 0)
            .param("ClienteID", f.ClienteID)
            .param("FacturaID", f.FacturaID)
            .param("DetalleCuponID", DetalleCuponID)
            .param("EstacionID", 0)
            .execute();
    }
}

}  // namespace

// The code is the key's decimal digits followed by two check digits. The second is computed over
// the key with the first already appended, so the two steps cannot be swapped or merged. Each
// check value must lie in 0 to 9 to become a single character.
std::string CodigoBarrasCupon(std::int32_t CuponID) {
    std::string barras = std::to_string(CuponID);
    barras += char('0' + runtime::CalculaDigitoVerificador(barras));
    barras += char('0' + runtime::CalculaDigitoVerificador(barras));
    return barras;
}

void CalculaFactura(CallContext& context, TDatosFactura& Datos) {
    TFactura& f = *Datos.Factura;
    const double T = f.IVA;
    const bool redondeo_corto = context.settings().CalcFactura == 0;
    double suma = 0;
    for (auto& item : *Datos.DetalleFactura) {
        TDetalleFactura& line = *item;
        const double ieps = operations::lookups::IEPSProducto(context, line.ProductoID);
        const double G = line.Precio;
        const double neto = Redondea(6, ieps + (G - ieps) / (T / 100 + 1));
        line.Precio = neto;
        // The quantity passed in is discarded and derived from the gross amount over the gross
        // price. This has to happen before Importe is overwritten with the net amount below.
        line.Cantidad = Redondea(6, line.Importe / G);
        // Net price 11 and quantity 1.23456 give 1.2346 and 13.58 with short rounding, but 1.23456
        // and 13.58016 otherwise.
        if (redondeo_corto) {
            line.Cantidad = Redondea(4, line.Cantidad);
            line.Importe = Redondea(2, line.Cantidad * neto);
        } else {
            line.Cantidad = Redondea(6, line.Cantidad);
            line.Importe = Redondea(6, line.Cantidad * neto);
        }
        suma += line.Importe;
    }
    f.Total = Redondea(2, f.Total);
    f.Subtotal = Redondea(2, suma);
    // The tax is what remains of the total, not a rate applied to the subtotal, so rounding
    // differences of the lines end up in it. It uses the unrounded sum.
    f.Impuesto = Redondea(2, f.Total - suma);
}

// Expects the net lines CalculaFactura leaves and takes the IEPS out of them: amount 110, quantity
// 10 and IEPS 1 become amount 100 and price 10. Impuesto is not touched and keeps the earlier
// figure.
void CalculaFacturaSinIEPS(CallContext& context, TDatosFactura& Datos) {
    TFactura& f = *Datos.Factura;
    double suma = 0;
    for (auto& item : *Datos.DetalleFactura) {
        TDetalleFactura& line = *item;
        line.Importe = line.Importe - line.Cantidad * operations::lookups::IEPSProducto(context, line.ProductoID);
        // Divides before amount and quantity are rounded, so the price keeps its precision. The
        // caller has already refused a zero quantity.
        line.Precio = Redondea(6, line.Importe / line.Cantidad);
        line.Importe = Redondea(2, line.Importe);
        line.Cantidad = Redondea(4, line.Cantidad);
        suma += line.Importe;
    }
    f.Total = Redondea(2, f.Total);
    f.Subtotal = Redondea(2, suma);
}

// Lowers each line's price by one per-unit amount, looked up once and shared by all lines whatever
// their product.
void CalculaFacturaEstimulo(CallContext& context, TDatosFactura& Datos) {
    TFactura& f = *Datos.Factura;
    const double estimulo = operations::lookups::IEPSEstimuloProducto(context, 3);
    double suma = 0;
    double estimulo_total = 0;
    for (auto& item : *Datos.DetalleFactura) {
        TDetalleFactura& line = *item;
        line.Precio = line.Precio - estimulo;
        line.Cantidad = Redondea(4, line.Cantidad);
        line.Importe = Redondea(2, line.Cantidad * line.Precio);
        suma += line.Importe;
        estimulo_total += estimulo * line.Cantidad;
    }
    f.Total = Redondea(2, f.Total);
    f.Subtotal = Redondea(2, suma);
    // The amount taken off the prices is subtracted as well, otherwise it would show up as tax.
    // Total 126, price 11, quantity 10 and a reduction of 0.50 give lines of 105, a reduction of 5
    // and tax 126 - 105 - 5 = 16.
    f.Impuesto = Redondea(2, f.Total - suma - estimulo_total);
}

// Modes of SinImpuestoIEPS other than 0 and 1 skip both net calculations, so the amounts are
// stored as passed unless the invoice is of kind 6.
StoredInvoice GuardaFacturaFilas(CallContext& context, const TDatosFactura& Datos) {
    StoredInvoice result;
    TDatosFactura datos = Datos;  // the caller's record stays as it was passed
    TFactura& f = *datos.Factura;

    if (f.FacturaTipo == 6 && f.ComplementoID == 1 && f.ComplementoDatos->empty())
        throw Error("Array index out of bounds (0).");

    // The routines divide by the gross price, then (mode 1) by the quantity derived from it.
    if (f.SinImpuestoIEPS == 0 || f.SinImpuestoIEPS == 1) {
        if (const TDetalleFactura* line = line_at_zero(datos, false)) return zero_price(*line);
        CalculaFactura(context, datos);
    }
    if (f.SinImpuestoIEPS == 1) {
        // Can only be tested after CalculaFactura, which replaces the quantity: a line with amount
        // 0, or one whose quantity rounds down to 0, is caught here.
        if (const TDetalleFactura* line = line_at_zero(datos, true)) return zero_price(*line);
        CalculaFacturaSinIEPS(context, datos);
    }
    if (f.FacturaTipo == 6) CalculaFacturaEstimulo(context, datos);

    // Opened only once the amounts are settled, so the refusals above have nothing to undo.
    runtime::Transaction transaction(context);
    insert_header(context, f);
    for (const auto& line : *datos.DetalleFactura) {
        context.command(commands::spInsertarDetalleFactura)
            .param("DetalleFacturaID", line->DetalleFacturaID)
            .param("FacturaID", f.FacturaID)
            .param("Cantidad", line->Cantidad)
            .param("Precio", line->Precio)
            .param("Importe", line->Importe)
            .param("ProductoID", line->ProductoID)
            .execute();
    }
    for (const auto& line : *datos.DetalleCupon) insert_coupons(context, f, *line);

    if (f.FacturaTipo == 6) {
        result.TAR = find_tar(context, f);
        // With electronic invoicing off the key is stored unchecked, the not-found marks included.
        if (context.settings().FacturaElectronica && !generation::TARValida(result.TAR)) {
            result.refusal = refusal(2, "ERROR: No se encontró la clave TAR de la estación");
            result.TAR.clear();
            return result;  // rolled back
        }
        context.command(commands::Factura_GuardaTAR)
            .param("FacturaID", f.FacturaID)
            .param("TAR", result.TAR)
            .execute();
    }
    if (context.settings().FacturaElectronica) {
        // Runs after all rows are written because it is given only the invoice key, and before the
        // commit so that a refusal can still drop them.
        if (const std::string field = unwritable_document_field(context, f.FacturaID); !field.empty()) {
            result.refusal =
                refusal(0, "ERROR: " + field + " tiene un caracter que no puede escribirse en el documento");
            return result;  // rolled back
        }
    }
    transaction.commit();
    // Set only after the commit; GuardaFactura relies on it to decide whether to go on.
    result.stored = true;
    return result;
}

TMSGRespuesta refused_at_door(const runtime::DoorCheck& door) {
    TMSGRespuesta respuesta;
    respuesta.Code = -1;
    respuesta.Mensaje = "ERROR: " + door.refusal();
    return respuesta;
}

// Called after the rows are committed, so its answer concerns the document alone. With electronic
// invoicing off there is nothing left to do and the invoice is accepted.
Z_TRespuestaMensaje TerminaFactura(CallContext& context, std::int32_t FacturaID, const std::string& TAR) {
    if (context.settings().FacturaElectronica) return generation::GeneraFacturaElectronica(context, FacturaID, TAR);
    Z_TRespuestaMensaje respuesta;
    respuesta.Accepted = true;
    return respuesta;
}

// The key can be read from the caller's record because storing never changes it. The TAR must come
// from the stored result, as it is found while storing.
Z_TRespuestaMensaje GuardaFactura(CallContext& context, const TDatosFactura& Datos) {
    const StoredInvoice stored = GuardaFacturaFilas(context, Datos);
    if (!stored.stored) return stored.refusal;
    return TerminaFactura(context, Datos.Factura->FacturaID, stored.TAR);
}

// Gives -1 when the series returns no row; callers must test for it before using the number as a
// folio.
std::int32_t FolioSiguiente(CallContext& context, std::int32_t SerieID) {
    auto folio = context.dataset(datasets::FE_spUpdateFolio);
    folio.param("SerieID", SerieID).open();
    return folio.eof() ? -1 : folio.as_integer("Folio");
}

}  // namespace zelvantas::invoicing::writer
