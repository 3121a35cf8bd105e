/*
 * Issues one invoice per call by running four different ways of filling it through a single
 * sequence. Each operation checks its amounts, prepares a TDatosFactura and passes issue a
 * callback that completes it once the folio is known. The callback and issue work on the same
 * record, so what the callback writes is what the writer stores. Folio, keys and rows are drawn
 * and written inside one transaction, and any return or exception before its commit gives them
 * back. The electronic document comes after the commit and cannot undo the invoice.
 */
#include "invoicing/operations/single_invoices.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "invoicing/operations/invoice_writer.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/numeric_helpers.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::single {

namespace datasets = data::datasets;
using namespace LibraryZelvantas;
using runtime::Redondea;

namespace {

constexpr const char* kSinFolios = "ERROR: No hay folios disponibles para realizar la facturar.";
constexpr const char* kSerieInexistente = "ERROR: La serie no existe";

// The time of day is dropped, so the result is a whole number of days and two invoices of one day
// carry equal dates.
double today(const CallContext& context) {
    const CivilTime now = context.now();
    return to_ole_date(CivilTime{.year = now.year, .month = now.month, .day = now.day});
}

// The due date starts equal to the issue date; an operation that grants credit days must overwrite
// it after this call.
void set_today(const CallContext& context, TFactura& f) {
    const CivilTime now = context.now();
    f.Fecha = f.FechaVencimiento = f.FechaImpresion = today(context);
    f.Ejercicio = now.year;
    f.Periodo = now.month;
}

// The series of the invoice into its header; false when the series has no row.
bool read_series(CallContext& context, std::int32_t SerieID, TFactura& f) {
    // Serie, RazonSocialID and Version come from the series row and replace whatever the caller's
    // record held; SerieID itself is left for the operation to set.
    auto serie = context.dataset(datasets::FE_BuscaSerie);
    serie.param("SerieID", SerieID).open();
    if (serie.eof()) return false;
    f.Serie = serie.as_text("Serie");
    f.RazonSocialID = serie.as_integer("RazonSocialID");
    f.Version = serie.as_double("SATVersion");
    return true;
}

// Appends, so lines already in the record stay in front of the new one.
TDetalleFactura& add_line(TDatosFactura& datos) { return datos.DetalleFactura->emplace_back().get(); }

// The header of an invoice of one amount `Importe`, VAT included at the rate already in `f.IVA`,
// dated today and with nothing left to pay; draws its invoice and movement keys.
void set_paid_header(CallContext& context, TFactura& f, std::int32_t SerieID, std::int32_t folio,
                     std::int32_t ClienteID, std::int32_t UsuarioID, double Importe) {
    f.SerieID = SerieID;
    f.FacturaID = runtime::Folio(context, "FacturaID", "");
    f.Folio = folio;
    set_today(context, f);
    f.Saldo = 0;
    f.Tickets.clear();
    f.ClienteID = ClienteID;
    f.UsuarioID = UsuarioID;
    f.MovimientoID = runtime::Folio(context, "MovimientoID", "");
    f.Total = Importe;
    // Importe includes the tax, so it is divided by 1 plus the rate: 100 at 16 gives 100 / 1.16 =
    // 86.21, and the tax is the rest, 13.79. Taking the tax by subtraction instead of from the
    // rate makes both parts add up to the total after rounding. IVA must be set before this call.
    f.Subtotal = Redondea(2, Importe / (f.IVA / 100 + 1));
    f.Impuesto = Redondea(2, Importe - f.Subtotal);
}

// The invoice's one line: `Importe` of product `ProductoID` at `Precio` (no quantity without a
// price).
void add_amount_line(CallContext& context, TDatosFactura& datos, std::int32_t ProductoID, double Precio,
                     double Importe) {
    TDetalleFactura& line = add_line(datos);
    line.Precio = Precio;
    line.Importe = Importe;
    // An amount of 500 at 22.50 gives 22.222 units. A price of 0 would divide by zero; it gets
    // quantity 0 here and is left for the writer to refuse by its price.
    line.Cantidad = Precio == 0 ? 0 : Redondea(3, Importe / Precio);
    line.ProductoID = ProductoID;
    line.DetalleFacturaID = runtime::Folio(context, "DetalleFacturaID", "");
}

// The customer's payment method and account number into the header.
void read_customer(CallContext& context, std::int32_t ClienteID, TFactura& f) {
    auto cliente = context.dataset(datasets::BuscaCliente);
    cliente.param("Cliente", ClienteID).open();
    // The customer's FormaPagoID column goes into the header's MetodoPagoID. The header's
    // FormaPagoID is not touched, so callers set it themselves. An account number that is no
    // number raises in the next statement and ends the operation uncommitted.
    f.MetodoPagoID = cliente.as_integer("FormaPagoID");
    f.NumCtaPago = NumeroCuenta(cliente.as_text("NumCtaPago"));
}

// The money and dates of an invoice as a caller sends it: a coupon is worth more than zero.
runtime::DoorCheck check_invoice(const TDatosFactura& datos) {
    // Runs on the caller's record before a series is read or a folio taken, so a refusal has
    // nothing to give back. One DoorCheck gathers all the fields, and the caller can chain further
    // checks onto it before testing it.
    const TFactura& f = *datos.Factura;
    runtime::DoorCheck door;
    door.amount("Total", f.Total)
        .amount("Subtotal", f.Subtotal)
        .amount("Impuesto", f.Impuesto)
        .amount("Saldo", f.Saldo)
        .date("Fecha", f.Fecha)
        .date("FechaImpresion", f.FechaImpresion)
        .date("FechaVencimiento", f.FechaVencimiento);
    for (const auto& line : *datos.DetalleFactura)
        door.amount("Cantidad", line->Cantidad).amount("Precio", line->Precio).amount("Importe", line->Importe);
    for (const auto& line : *datos.DetalleCupon)
        door.positive("Denominacion", line->Denominacion).amount("Cantidad", line->Cantidad);
    return door;
}

// The common run of the four operations, once the header is known: the series, the folio, the
// caller's completion, the rows (one transaction), then the electronic document.
template <class Complete>
TMSGRespuesta issue(CallContext& context, std::int32_t SerieID, TDatosFactura& datos, bool mensaje_sin_folio,
                    bool copy_message, Complete complete, bool store_folio_zero = true) {
    // Three flags carry the differences between operations: mensaje_sin_folio says whether running
    // out of folios is explained, copy_message whether the document's message is passed on (a
    // refusal by the writer is passed on either way), and store_folio_zero whether folio 0 still
    // makes an invoice.
    TMSGRespuesta respuesta;
    respuesta.Code = -1;
    TFactura& f = *datos.Factura;
    if (!read_series(context, SerieID, f)) {
        respuesta.Ini = -1;
        respuesta.Mensaje = kSerieInexistente;
        return respuesta;
    }
    writer::StoredInvoice stored;
    std::int32_t folio = 0;
    {
        // The inner block ends the transaction before the document is started. The folio is taken
        // inside it, so a later refusal leaves no gap in the series.
        runtime::Transaction transaction(context);
        folio = writer::FolioSiguiente(context, SerieID);
        respuesta.Ini = folio;
        if (folio == -1) {
            if (mensaje_sin_folio) respuesta.Mensaje = kSinFolios;
            return respuesta;
        }
        if (folio == 0 && !store_folio_zero) return respuesta;  // the folio goes back
        complete(folio);
        stored = writer::GuardaFacturaFilas(context, datos);
        if (!stored.stored) {
            // Nothing stored, and the folio and keys go back.
            respuesta.Mensaje = stored.refusal.Mensaje;
            // A refusal with Codigo 0 keeps the -1 set at the start, while a missing TAR, Codigo
            // 2, is answered as Code 2.
            if (stored.refusal.Codigo != 0) respuesta.Code = stored.refusal.Codigo;
            return respuesta;
        }
        transaction.commit();
    }
    // From here on the invoice exists. When the document is refused, Accepted is false but Serie
    // and Fin are still filled, which tells the caller that the rows were stored.
    const Z_TRespuestaMensaje documento = writer::TerminaFactura(context, f.FacturaID, stored.TAR);
    respuesta.Accepted = documento.Accepted;
    if (copy_message) respuesta.Mensaje = documento.Mensaje;
    respuesta.Code = documento.Codigo;
    respuesta.Serie = f.Serie;
    respuesta.Fin = folio;
    return respuesta;
}

}  // namespace

std::string NumeroCuenta(const std::string& text) {
    if (text.empty()) return {};
    char* end = nullptr;
    // The whole text must be consumed: "12A" stops at the A and raises, and so does "12 " with a
    // trailing blank. Leading zeros are not kept as such: "00012" is read as 12 and written
    // "0012".
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid integer value");
    char out[32];
    std::snprintf(out, sizeof out, "%04ld", value);
    return out;
}

TMSGRespuesta FacturaRecibo(CallContext& context, std::int32_t Cliente, double Importe, std::int32_t EstacionID,
                            std::int32_t EmpleadoID, const std::string& /*SerieFactura*/, std::int32_t ProductoID,
                            std::int32_t SerieID, std::int32_t /*FormaPagoID*/, std::int32_t MetodoPagoID,
                            std::int32_t Estacion) {
    if (const auto door = runtime::DoorCheck().positive("Importe", Importe); !door) return writer::refused_at_door(door);
    TDatosFactura datos;
    return issue(context, SerieID, datos, false, true, [&](std::int32_t folio) {
        TFactura& f = *datos.Factura;
        auto estacion = context.dataset(datasets::IVAEstacion);
        estacion.param("EstacionID", EstacionID).open();
        // The station's price is the default. Products 1 to 3 take their own price instead:
        // product 2 is looked up, product 10 keeps the station's.
        double precio = estacion.as_double("Precio");
        const double tasa = estacion.as_double("IVA");
        if (ProductoID >= 1 && ProductoID <= 3) {
            auto producto = context.dataset(datasets::spPrecioProducto);
            producto.param("ProductoID", ProductoID).open();
            precio = producto.as_double("Precio");
        }
        read_customer(context, Cliente, f);
        // A rate of 0 is replaced by 16, so this operation never splits the amount without tax. It
        // has to stand before set_paid_header, which divides by it.
        f.IVA = tasa == 0 ? 16 : tasa;
        set_paid_header(context, f, SerieID, folio, Cliente, EmpleadoID, Importe);
        // The payment form is the method argument; the method is the customer's form.
        f.FormaPagoID = MetodoPagoID;
        f.MonedaID = 1;
        f.TipoCambio = 1.0;
        f.FacturaTipo = 1;
        // Two station arguments are in play: EstacionID chose the price and the rate, Estacion is
        // the one written on the invoice.
        f.EstacionID = Estacion;
        add_amount_line(context, datos, ProductoID, precio, Importe);
    });
}

TMSGRespuesta FacturaCupon(CallContext& context, double Importe, std::int32_t ClienteID, std::int32_t EstacionID,
                           std::int32_t EmpleadoID, std::int32_t SerieID, std::int32_t FormaPagoID,
                           std::int32_t MetodoPagoID, const std::string& NumCtaPago) {
    if (const auto door = runtime::DoorCheck().positive("Importe", Importe); !door) return writer::refused_at_door(door);
    TDatosFactura datos;
    return issue(context, SerieID, datos, true, true, [&](std::int32_t folio) {
        TFactura& f = *datos.Factura;
        auto cliente = context.dataset(datasets::DatosCliente);
        cliente.param("ClienteID", ClienteID).open();
        // Days are added on the calendar date, so month ends roll over: 31 January plus 1 day is 1
        // February. A customer without a row gets no credit days and the invoice falls due today.
        const double vence =
            to_ole_date(add_days(from_ole_date(today(context)), cliente.eof() ? 0 : cliente.as_integer("PlazoPago")));
        auto estacion = context.dataset(datasets::IVAEstacion);
        estacion.param("EstacionID", EstacionID).open();
        f.IVA = estacion.as_double("IVA") == 0 ? 16 : estacion.as_double("IVA");
        set_paid_header(context, f, SerieID, folio, ClienteID, EmpleadoID, Importe);
        // Must follow set_paid_header, which has just set the due date to today.
        f.FechaVencimiento = vence;
        add_amount_line(context, datos, 1, estacion.as_double("Precio"), Importe);
        // An empty argument leaves the header's account number as it was; the customer's own
        // number is not read here.
        if (!NumCtaPago.empty()) f.NumCtaPago = NumeroCuenta(NumCtaPago);
        f.MetodoPagoID = MetodoPagoID;
        f.FormaPagoID = FormaPagoID;
        f.MonedaID = 1;
        f.TipoCambio = 1.0;
        f.FacturaTipo = 1;
    });
}

TMSGRespuesta FacturaNotaCredito(CallContext& context, const TDatosFactura& DatosFactura) {
    // The credit note is of the amount in Saldo: below zero it would charge the customer.
    if (auto door = check_invoice(DatosFactura); !door.not_negative("Saldo", DatosFactura.Factura->Saldo))
        return writer::refused_at_door(door);
    TDatosFactura datos = DatosFactura;
    const std::int32_t SerieID = datos.Factura->SerieID;
    return issue(context, SerieID, datos, true, true, [&](std::int32_t folio) {
        TFactura& f = *datos.Factura;
        // With folio 0 this block is skipped: the record keeps the caller's folio, type, keys and
        // lines, and only the two settings after the block are applied.
        if (folio > 0) {
            f.Folio = folio;
            f.FacturaTipo = 4;
            f.TipoCambio = 1.0;
            f.MonedaID = 1;
            f.Tickets.clear();
            f.Fecha = today(context);
            f.FacturaID = runtime::Folio(context, "FacturaID", "");
            // The credited invoice's payment form and method; its movement comes in MetodoPagoID.
            auto acreditada = context.dataset(datasets::BuscaFacturaXMovimiento);
            // The lookup has to be opened before MetodoPagoID is overwritten below, because until
            // then that field holds the movement's key.
            acreditada.param("MovimientoID", f.MetodoPagoID).open();
            f.FormaPagoID = acreditada.as_integer("FormaPagoID");
            f.MetodoPagoID = acreditada.as_integer("MetodoPagoID");
            TDetalleFactura& line = add_line(datos);
            line.Cantidad = 1;
            // A Saldo of 250 becomes one unit at 250. A Saldo of 0 passes the entry check but
            // makes a line of price 0, which the writer refuses.
            line.Precio = line.Importe = f.Saldo;
            line.ProductoID = 5000;
            line.DetalleFacturaID = runtime::Folio(context, "DetalleFacturaID", "");
            line.FacturaID = f.FacturaID;
        }
        // Cleared only after the line has taken its amount from it.
        f.Saldo = 0;
        f.SinImpuestoIEPS = 2;
    });
}

TMSGRespuesta GeneraOtrasFacturas(CallContext& context, std::int32_t /*RazonSocialID*/, std::int32_t SerieID,
                                  std::int32_t /*UsuarioID*/, const TDatosFactura& DatosFactura) {
    if (const auto door = check_invoice(DatosFactura); !door) return writer::refused_at_door(door);
    TDatosFactura datos = DatosFactura;
    // No keys are drawn here: FacturaID, dates, amounts and lines are used as the caller sent
    // them. The SerieID argument replaces the record's, and read_customer replaces its payment
    // method and account number. The closing false makes folio 0 end the operation without an
    // invoice.
    return issue(context, SerieID, datos, true, false, [&](std::int32_t folio) {
        TFactura& f = *datos.Factura;
        f.SerieID = SerieID;
        f.Folio = folio;
        f.FacturaTipo = 1;
        f.TipoCambio = 1.0;
        f.MonedaID = 1;
        read_customer(context, f.ClienteID, f);
        f.FormaPagoID = 1;
    }, false);
}

}  // namespace zelvantas::invoicing::single
