#include "invoicing/operations/batch_invoices.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "invoicing/operations/invoice_writer.hpp"
#include "invoicing/operations/single_invoices.hpp"
#include "operations/receivables/receivables.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/numeric_helpers.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::batch {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;
using runtime::Redondea;

namespace {

constexpr const char* kSinFolios = "ERROR: No hay folios disponibles para realizar la facturar.";

// Amounts in fixed point: ten-thousandths, halves to the even neighbour.
std::int64_t fixed(double value) { return static_cast<std::int64_t>(std::nearbyint(value * 10000)); }

// The day after the cut-off at 00:00: loads moved before it are on or before the cut-off day.
data::DateTime day_after(double FechaCorte) {
    const CivilTime t = from_ole_date(FechaCorte);
    return data::DateTime{to_ole_date(add_days(CivilTime{.year = t.year, .month = t.month, .day = t.day}, 1))};
}

// The strict conversion of the kind argument: a decimal integer or an error.
std::int32_t strict_integer(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid integer value");
    return std::int32_t(value);
}

struct Line {
    std::int32_t ProductoID;
    double Cantidad, Precio, Importe;
};

// The loads of one invoice: consecutive rows of one customer and rate.
struct Group {
    std::int32_t ClienteID = 0;
    std::int64_t V = 0;  // the station VAT rate, fixed point
    std::int32_t PlazoPago = 0;
    std::int32_t FormaPagoID = 0;
    std::string NumCtaPago;
    bool SinIEPS = false;
    std::int64_t T = 0;  // fixed point
    double total = 0;    // as a real number (the selection by loads)
    std::int64_t cargas = 0;
    std::string consumos = ",";  // the keys of the loads summed, ",<ConsumoID>," each
    std::vector<Line> lines;
};

// Reads the whole selection (before any folio is taken), split into groups of consecutive rows
// of one customer and VAT rate.
std::vector<Group> read_groups(data::Dataset& rows, bool by_rate, bool with_sin_ieps = false) {
    std::vector<Group> groups;
    for (; !rows.eof(); rows.next()) {
        const std::int32_t cliente = rows.as_integer("ClienteID");
        const double iva = by_rate ? rows.as_double("IVA") : 0;
        if (groups.empty() || groups.back().ClienteID != cliente || groups.back().V != fixed(iva)) {
            Group& g = groups.emplace_back();
            g.ClienteID = cliente;
            g.V = fixed(iva);
            g.PlazoPago = rows.as_integer("PlazoPago");
            g.FormaPagoID = rows.as_integer("FormaPagoID");
            g.NumCtaPago = rows.as_text("NumCtaPago");
            if (with_sin_ieps) g.SinIEPS = rows.as_boolean("SinIEPS");
        }
        Group& g = groups.back();
        g.lines.push_back({rows.as_integer("ProductoID"), rows.as_double("Cantidad"), rows.as_double("Precio"),
                           rows.as_double("Importe")});
        g.T += fixed(rows.as_double("Importe"));
        g.total += rows.as_double("Importe");
        g.cargas += rows.as_integer("Cargas");
        g.consumos += rows.as_text("Consumos") + ",";
    }
    return groups;
}

struct Series {
    std::string Serie;
    std::int32_t RazonSocialID = 0;
    double Version = 0;
    double IVA = 0;
};

Series read_series(CallContext& context, std::int32_t SerieID) {
    auto serie = context.dataset(datasets::FE_BuscaSerie);
    serie.param("SerieID", SerieID).open();
    return {serie.as_text("Serie"), serie.as_integer("RazonSocialID"), serie.as_double("SATVersion"),
            serie.as_double("IVA")};
}

// What the run fixes for every invoice.
struct Run {
    std::int32_t SerieID = 0;
    Series series;
    double FechaContable = 0;
    std::int32_t UsuarioID = 0;
    std::int32_t FormaPagoID = 0;
    std::string kind;  // FacturaTipo as text, converted per invoice
    std::int32_t SinImpuestoIEPS = 0;
    std::int32_t ComplementoID = 0;
    std::string Comentarios;
    std::int32_t EstacionID = 0;
    bool fixed_amounts = true;  // false: real amounts with the issuer's VAT rate
};

// The cut-off and the booking date: the invoices and movements are dated on the booking date.
runtime::DoorCheck check_dates(const Z_ParametrosFacturacion& Parametros) {
    return runtime::DoorCheck().date("FechaCorte", Parametros.FechaCorte).date("FechaContable", Parametros.FechaContable);
}

// The run of a customer's invoicing request.
Run run_of(CallContext& context, const Z_ParametrosFacturacion& Parametros) {
    Run run;
    run.SerieID = Parametros.SerieID;
    run.series = read_series(context, Parametros.SerieID);
    run.FechaContable = Parametros.FechaContable;
    run.UsuarioID = Parametros.UsuarioID;
    run.FormaPagoID = Parametros.LeyendaID;
    run.kind = std::to_string(Parametros.ComplementoID);
    run.SinImpuestoIEPS = Parametros.SinIEPS ? 1 : 0;
    run.ComplementoID = 2;
    run.Comentarios = Parametros.Comentarios;
    run.EstacionID = Parametros.EstacionID;
    return run;
}

// Refused: the writer refused the invoice before storing it (its folio and keys went back).
enum class Outcome { Issued, NoFolio, Skipped, Refused };

struct Issued {
    Outcome outcome = Outcome::Issued;
    std::int32_t folio = 0;
    std::int32_t FacturaID = 0;
    Z_TRespuestaMensaje answer;  // the writer's answer, or its refusal
};

// A refusal before anything was stored, as every invoicing operation answers it: not accepted,
// the refusal's text, Code -1 unless the refusal has a code of its own; no folio named.
void refuse(TMSGRespuesta& respuesta, const Z_TRespuestaMensaje& refusal) {
    respuesta.Accepted = false;
    respuesta.Mensaje = refusal.Mensaje;
    respuesta.Code = refusal.Codigo != 0 ? refusal.Codigo : -1;
}

// The invoice's header and lines: its keys are drawn here, the lines' one by one.
void fill_invoice(CallContext& context, const Run& run, const Group& group, std::int32_t folio, TDatosFactura& datos) {
    TFactura& f = *datos.Factura;
    CivilTime due = add_days(from_ole_date(run.FechaContable), group.PlazoPago);
    due.millisecond = 0;  // the due date to the second
    const CivilTime contable = from_ole_date(run.FechaContable);
    f.MovimientoID = runtime::Folio(context, "MovimientoID", "");
    f.FacturaID = runtime::Folio(context, "FacturaID", "");
    f.Serie = run.series.Serie;
    f.RazonSocialID = run.series.RazonSocialID;
    f.Version = run.series.Version;
    f.SerieID = run.SerieID;
    f.Folio = folio;
    f.Fecha = f.FechaImpresion = run.FechaContable;
    f.FechaVencimiento = to_ole_date(due);
    f.Ejercicio = contable.year;
    f.Periodo = contable.month;
    f.ClienteID = group.ClienteID;
    f.UsuarioID = run.UsuarioID;
    f.IVA = run.fixed_amounts ? double(group.V) / 10000 : run.series.IVA;
    f.Saldo = 0;
    f.FormaPagoID = run.FormaPagoID;
    f.MetodoPagoID = group.FormaPagoID;
    f.FacturaTipo = strict_integer(run.kind);
    if (f.FacturaTipo == 0) f.FacturaTipo = 1;
    f.NumCtaPago = single::NumeroCuenta(group.NumCtaPago);
    f.MonedaID = 1;
    f.TipoCambio = 1.0;
    f.SinImpuestoIEPS = group.SinIEPS ? 2 : run.SinImpuestoIEPS;
    f.ComplementoID = run.ComplementoID;
    f.Comentarios = run.Comentarios;
    f.EstacionID = run.EstacionID;
    for (const Line& l : group.lines) {
        TDetalleFactura& line = datos.DetalleFactura->emplace_back().get();
        line.DetalleFacturaID = runtime::Folio(context, "DetalleFacturaID", "");
        line.ProductoID = l.ProductoID;
        line.Cantidad = l.Cantidad;
        line.Precio = l.Precio;
        line.Importe = l.Importe;
    }
}

// Marks the group's loads as billed by FacturaID; false when another run billed some of them
// meanwhile.
bool mark_loads(CallContext& context, const Group& group, std::int32_t FacturaID) {
    const std::int64_t marcadas = context.command(commands::spActualizaConsumosAFacturar)
                                      .param("ClienteID", group.ClienteID)
                                      .param("FacturaID", FacturaID)
                                      .param("Consumos", group.consumos)
                                      .execute();
    return marcadas >= group.cargas;
}

// Subtotal, tax and total: from the fixed-point sum at the station's rate, or from the real sum
// at the issuer's rate.
void set_amounts(TFactura& f, const Run& run, const Group& group) {
    if (run.fixed_amounts) {
        const std::int64_t P = static_cast<std::int64_t>(std::nearbyint(double(group.V) / 100));
        const std::int64_t S = fixed(Redondea(2, double(group.T) / double(P + 10000)));
        const std::int64_t I = fixed(Redondea(2, double(group.T - S) / 10000));
        f.Subtotal = double(S) / 10000;
        f.Impuesto = double(I) / 10000;
        f.Total = Redondea(2, double(group.T) / 10000);
    } else {
        f.Subtotal = Redondea(2, group.total / (f.IVA / 100 + 1));
        f.Impuesto = Redondea(2, group.total - f.Subtotal);
        f.Total = Redondea(2, group.total);
    }
}

// The invoice's charge to the customer: its account movement and its open document.
void book_charge(CallContext& context, const Run& run, const TFactura& f) {
    TMovimiento movimiento;
    movimiento.MovimientoID = f.MovimientoID;
    movimiento.FechaMovimiento = run.FechaContable;
    movimiento.FechaVencimiento = run.FechaContable;  // the customer's term is added on insert
    movimiento.Referencia = "FACTURA: " + f.Serie + std::to_string(f.Folio);
    movimiento.Ejercicio = f.Ejercicio;
    movimiento.Periodo = f.Periodo;
    movimiento.CargoAbono = "C";
    movimiento.Cargo = f.Total;
    movimiento.Abono = 0;
    const CivilTime now = context.now();
    movimiento.FechaRegistro = to_ole_date(CivilTime{.year = now.year, .month = now.month, .day = now.day});
    movimiento.Origen = "AUTO";
    movimiento.AfectaSaldos = false;
    movimiento.TipoMovimiento = "FAC";
    movimiento.UsuarioID = f.UsuarioID;
    movimiento.ClienteID = f.ClienteID;
    operations::receivables::insert_movement(context, movimiento);
    context.command(commands::spInsertaSaldoDocumentos)
        .param("SaldoDocumentoID", runtime::Folio(context, "SaldoDocID", ""))
        .param("Fecha", data::DateTime{run.FechaContable})
        .param("FechaVencimiento", data::DateTime{f.FechaVencimiento})
        .param("Cargo", f.Total)
        .param("Abono", 0.0)
        .param("Referencia", movimiento.Referencia)
        .param("ClienteID", f.ClienteID)
        .param("MovimientoID", f.MovimientoID)
        .param("ReciboID", 0)
        .param("BancoID", 0)
        .execute();
}

// One invoice of a group, in one transaction. It bills exactly the loads it summed (by key) while
// they are still pending.
Issued issue(CallContext& context, const Run& run, const Group& group) {
    Issued result;
    writer::StoredInvoice stored;
    TDatosFactura datos;
    TFactura& f = *datos.Factura;
    {
        runtime::Transaction transaction(context);
        result.folio = writer::FolioSiguiente(context, run.SerieID);
        if (result.folio == -1) {
            result.outcome = Outcome::NoFolio;
            return result;
        }
        fill_invoice(context, run, group, result.folio, datos);
        if (!mark_loads(context, group, f.FacturaID)) {
            result.outcome = Outcome::Skipped;
            return result;
        }
        f.Tickets = BuscaTicketsFactura(context, f.FacturaID);
        set_amounts(f, run, group);
        book_charge(context, run, f);
        stored = writer::GuardaFacturaFilas(context, datos);
        if (!stored.stored) {
            result.outcome = Outcome::Refused;
            result.answer = stored.refusal;
            return result;
        }
        transaction.commit();
    }
    result.FacturaID = f.FacturaID;
    result.answer = writer::TerminaFactura(context, f.FacturaID, stored.TAR);
    return result;
}

}  // namespace

std::string BuscaTicketsFactura(CallContext& context, std::int32_t FacturaID) {
    auto tickets = context.dataset(datasets::spBuscaTicketFactura);
    std::string text;
    for (tickets.param("FacturaID", FacturaID).open(); !tickets.eof(); tickets.next()) {
        if (!text.empty()) text += ",";
        text += std::to_string(tickets.as_integer("SecuenciaVenta"));
    }
    return text;
}

TMSGRespuesta GenerarFacturas(CallContext& context, const std::string& Serie, std::int32_t fol, double FechaCorte,
                              double FechaContable, std::int32_t DiaFacturar, bool /*Magna*/, bool /*Premium*/,
                              bool /*Diesel*/, std::int32_t EmpleadoID, std::int32_t SerieID, std::int32_t EstacionID) {
    if (const auto door = runtime::DoorCheck().date("FechaCorte", FechaCorte).date("FechaContable", FechaContable); !door)
        return writer::refused_at_door(door);
    TMSGRespuesta respuesta;
    respuesta.Code = -1;
    std::vector<Group> groups;
    {
        auto rows = context.dataset(datasets::spObtenClientesConsumos);
        rows.param("GrupoFacturar", DiaFacturar).param("Hasta", day_after(FechaCorte)).open();
        groups = read_groups(rows, true);
    }
    Run run;
    run.SerieID = SerieID;
    run.series = read_series(context, SerieID);
    run.FechaContable = FechaContable;
    run.UsuarioID = EmpleadoID;
    run.FormaPagoID = fol;
    run.kind = Serie;
    run.EstacionID = EstacionID;
    std::int32_t ultimo = -1;
    bool rechazada = false;
    std::optional<Z_TRespuestaMensaje> primera_negativa;  // the first refusal before storing
    for (const Group& group : groups) {
        const Issued issued = issue(context, run, group);
        if (issued.outcome == Outcome::NoFolio) {
            respuesta.Mensaje = kSinFolios;
            if (rechazada) respuesta.Code = 1;
            return respuesta;
        }
        if (issued.outcome == Outcome::Skipped) continue;
        if (issued.outcome == Outcome::Refused) {
            rechazada = true;
            if (!primera_negativa) primera_negativa = issued.answer;
            continue;
        }
        if (respuesta.Ini == 0) respuesta.Ini = issued.folio;
        if (!issued.answer.Accepted) rechazada = true;
        ultimo = issued.folio;
    }
    if (ultimo > 0) {
        respuesta.Accepted = true;
        respuesta.Serie = run.series.Serie;
        respuesta.Fin = ultimo;
        respuesta.Code = rechazada ? 1 : 0;
    } else if (primera_negativa) {
        refuse(respuesta, *primera_negativa);
    }
    return respuesta;
}

TMSGRespuesta GeneraFacturasXCliente(CallContext& context, const Z_ParametrosFacturacion& Parametros) {
    if (const auto door = check_dates(Parametros); !door) return writer::refused_at_door(door);
    TMSGRespuesta respuesta;
    respuesta.Code = -1;
    std::vector<Group> groups;
    {
        auto rows = context.dataset(datasets::spObtenConsumosXCliente);
        rows.param("ClienteID", Parametros.ClienteID)
            .param("Hasta", day_after(Parametros.FechaCorte))
            .param("Productos", Parametros.Productos)
            .open();
        groups = read_groups(rows, true, true);
    }
    if (groups.empty()) return respuesta;
    Run run = run_of(context, Parametros);
    // One invoice per VAT rate. The answer names the first and last folio stored and is the stored
    // invoices' outcome: the first one that failed (its FacturaID in ID), else accepted; an invoice
    // refused before it was stored is named in Mensaje, and is the whole answer when none was stored.
    std::int32_t ultimo = -1;
    std::optional<Issued> primera_fallida;
    std::optional<Issued> primer_rechazo;
    for (const Group& group : groups) {
        const Issued issued = issue(context, run, group);
        if (issued.outcome == Outcome::NoFolio) {
            if (respuesta.Ini == 0) respuesta.Ini = -1;
            respuesta.Mensaje = kSinFolios;
            return respuesta;
        }
        if (issued.outcome == Outcome::Skipped) continue;
        if (issued.outcome == Outcome::Refused) {
            if (!primer_rechazo) primer_rechazo = issued;
            continue;
        }
        if (!primera_fallida && !issued.answer.Accepted) primera_fallida = issued;
        if (respuesta.Ini == 0) respuesta.Ini = issued.folio;
        ultimo = issued.folio;
    }
    if (ultimo > 0) {
        respuesta.Accepted = true;
        respuesta.Code = 0;
        respuesta.Serie = run.series.Serie;
        respuesta.Fin = ultimo;
        if (primer_rechazo) respuesta.Mensaje = primer_rechazo->answer.Mensaje;
    } else if (primer_rechazo) {
        refuse(respuesta, primer_rechazo->answer);
    }
    if (primera_fallida) {
        respuesta.Accepted = false;
        respuesta.Mensaje = primera_fallida->answer.Mensaje;
        respuesta.Code = primera_fallida->answer.Codigo;
        respuesta.ID = primera_fallida->FacturaID;
    }
    return respuesta;
}

TMSGRespuesta GeneraFacturaXConsumo(CallContext& context, const Z_ParametrosFacturacion& Parametros) {
    if (const auto door = check_dates(Parametros); !door) return writer::refused_at_door(door);
    TMSGRespuesta respuesta;
    std::string lista = ",";
    for (const std::int32_t id : *Parametros.Consumos) lista += std::to_string(id) + ",";
    std::vector<Group> groups;
    {
        auto rows = context.dataset(datasets::spObtenClienteConsumosXSeleccion);
        rows.param("ClienteID", Parametros.ClienteID).param("Consumos", lista).open();
        groups = read_groups(rows, false);
    }
    // Every selected load of the customer is one invoice, whatever its product or price.
    Group group;
    for (Group& g : groups) {
        if (group.lines.empty()) {
            group = g;
        } else {
            group.lines.insert(group.lines.end(), g.lines.begin(), g.lines.end());
            group.T += g.T;
            group.total += g.total;
            group.cargas += g.cargas;
            group.consumos += g.consumos.substr(1);
        }
    }
    group.ClienteID = Parametros.ClienteID;
    if (group.lines.empty()) {
        respuesta.Mensaje = "ERROR: No hay datos para procesar";
        return respuesta;
    }
    Run run = run_of(context, Parametros);
    run.fixed_amounts = false;
    const Issued issued = issue(context, run, group);
    if (issued.outcome == Outcome::NoFolio) {
        respuesta.Mensaje = "ERROR: No hay folios disponibles para realizar la facturar";
        return respuesta;
    }
    if (issued.outcome == Outcome::Skipped) {
        respuesta.Mensaje = "ERROR: No hay datos para procesar";
        return respuesta;
    }
    if (issued.outcome == Outcome::Refused) {
        refuse(respuesta, issued.answer);
        return respuesta;
    }
    respuesta.Accepted = issued.answer.Accepted;
    respuesta.Mensaje = issued.answer.Mensaje;
    respuesta.Code = issued.answer.Codigo;
    respuesta.Serie = run.series.Serie;
    respuesta.Ini = respuesta.Fin = issued.folio;
    return respuesta;
}

}  // namespace zelvantas::invoicing::batch
