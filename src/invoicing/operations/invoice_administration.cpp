/*
 * Carries out small administrative operations on stored invoices, folio counters and electronic
 * document data, each through named statements run on the caller's CallContext. No state is kept
 * here between calls; what outlives a call is in the database, and renumbering alone also takes a
 * lock shared through the environment. Business refusals come back as answer texts or codes, while
 * storing a client's document raises when an argument is refused. Two functions build larger
 * answers: one flattens an invoice into texts for its document, the other passes an invoice
 * through successive checks before listing what it sold.
 */
#include "invoicing/operations/invoice_administration.hpp"

#include "invoicing/document/number_formats.hpp"
#include "operations/receivables/display_formats.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/keyed_locks.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::administration {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;

void CambiaStatusFacturaElectronica(CallContext& context, std::int32_t FacturaID, std::int32_t Status) {
    context.command(commands::spUpdateStatusFactura).param("FacturaID", FacturaID).param("Status", Status).execute();
}

// The result is the eof state of the search, so true means the number is free. CambioFactura uses
// it that way, inside its transaction, to test the new number; reading it as "found" would reverse
// that check.
bool DatosFactura(CallContext& context, std::int32_t Folio, const std::string& Serie) {
    auto factura = context.dataset(datasets::obtenDatosFactura);
    factura.param("Serie", Serie).param("Folio", Folio).open();
    return factura.eof();
}

std::string CambioFactura(CallContext& context, const std::string& Serie, std::int32_t Folio,
                          const std::string& NevaSerie, std::int32_t NuevoFolio, double FechaImpresion) {
    // The date is checked before the lock and the transaction are taken, so a refused call neither
    // waits for another renumbering nor touches the database.
    if (const auto door = runtime::DoorCheck().date("FechaImpresion", FechaImpresion); !door)
        return "ERROR: " + door.refusal();
    // Renumberings run one at a time in this server, each in one transaction, so two of them
    // cannot both find the new number free and give it to two invoices (on PostgreSQL a
    // transaction alone would not keep the other's check out).
    runtime::KeyedLocks::Guard one_at_a_time(*context.environment().call_locks, "CambioFactura");
    // Declared after the guard, so it is destroyed before it: whether the function commits or
    // returns early, the transaction has ended by the time the next renumbering gets the lock.
    // Swapping the two declarations would let another caller check numbers while this transaction
    // is still open.
    runtime::Transaction transaction(context);
    // The new number is tested before the old one is looked up. Renumbering an existing A-100 to
    // A-100 therefore answers "La factura ya existe", because the invoice itself occupies the
    // number, and changes nothing.
    if (!DatosFactura(context, NuevoFolio, NevaSerie)) return "La factura ya existe";
    {
        // The search answers with counts, so a missing invoice shows as Facturas 0 and not as eof.
        // One document among the invoices sharing the old number is enough to refuse them all. The
        // block closes the dataset before the update runs.
        auto actual = context.dataset(datasets::spBuscaFacturaARenumerar);
        actual.param("Serie", Serie).param("Folio", Folio).open();
        if (actual.as_integer("Facturas") == 0) return "La factura no existe";
        if (actual.as_integer("ConDocumento") > 0) return "ERROR: La factura ya tiene documento electrónico";
    }
    context.command(commands::spCambioNumeroFactura)
        .param("Serie", Serie)
        .param("Folio", Folio)
        .param("NuevaSerie", NevaSerie)
        .param("NuevoFolio", NuevoFolio)
        .param("FechaImpresion", data::DateTime{FechaImpresion})
        .execute();
    // The success text is returned only after the commit; each refusal above leaves without
    // reaching it.
    transaction.commit();
    return "Cambio de Folio a Factura Exitoso";
}

std::string FECadenaOriginal(CallContext& context, std::int32_t FacturaID) {
    auto factura = context.dataset(datasets::spDatosFactura);
    factura.param("FacturaID", FacturaID).open();
    return factura.as_text("CadenaOriginal");
}

void InsertaFacturaElectronica(CallContext& context, std::int32_t /*FacturaElectronicaID*/,
                               const std::string& CadenaOriginal, const std::string& SelloDigital,
                               std::int32_t FacturaID, bool Vigencia, bool Enviado, const std::string& NoCertificado,
                               const std::string& NoAprobacion, double FechaAprobacion) {
    // Runs before the key is drawn, so a refused date or text uses up no key. With no answer to
    // return, a refusal has to reach the caller as an exception.
    runtime::DoorCheck()
        .date("FechaAprobacion", FechaAprobacion)
        .column("FacturaElectronica", "NoCertificado", NoCertificado)
        .column("FacturaElectronica", "NoAprobacion", NoAprobacion)
        .raise_if_refused();
    // The key is drawn outside any transaction: it stays used even when the invoice already has
    // its document and nothing is stored.
    const std::int32_t clave = runtime::Folio(context, "FacturaElectronicaID", "");
    context.command(commands::spInsertaFCTELECTRONICA)
        .param("FacturaElectornicaID", clave)
        .param("CadenaOriginal", CadenaOriginal)
        .param("SelloDigital", SelloDigital)
        .param("FacturaID", FacturaID)
        .param("Vigencia", Vigencia)
        .param("Enviado", Enviado)
        .param("NoCertificado", NoCertificado)
        .param("NoAprobacion", NoAprobacion)
        .param("FechaAprobacion", data::DateTime{FechaAprobacion})
        .execute();
}

std::string ModificarFolioActual(CallContext& context, const std::string& Campo, const std::string& Serie,
                                 std::int32_t FolioNew) {
    // The statement is opened as a dataset because it both changes the counter and returns a row
    // with the outcome. No row means there was no such counter; otherwise its Resultado text is
    // passed on unchanged.
    auto folio = context.dataset(datasets::spModificaFolioFactura);
    folio.param("Campo", Campo).param("Serie", Serie).param("Folio", FolioNew).open();
    if (folio.eof()) return "ERROR: El folio no existe";
    return folio.as_text("Resultado");
}

// The last series is followed by CR LF too: A and B give "A\r\nB\r\n". A counter without rows
// gives an empty string, so a client that splits the text has to expect an empty last piece.
std::string Series(CallContext& context, const std::string& Campo) {
    std::string series;
    auto rows = context.dataset(datasets::obtenSerie);
    rows.param("param", Campo);
    for (rows.open(); !rows.eof(); rows.next()) series += rows.as_text("Serie") + "\r\n";
    return series;
}

namespace {

// A number of the database as the document's texts show it.
std::string numero(const data::Dataset& rows, std::string_view field) { return TextoNumero(rows.as_double(field)); }

// Appends one tax line with its rate and amount already turned into text. The running total is
// left to the caller, which needs the amounts as numbers.
void add_tax(TFacturaElectronicaZ& answer, const char* impuesto, double tasa, double importe) {
    TFacturaElectronicaDetalleImpuestosZ line;
    line.ImpuestoReceptor = impuesto;
    line.TasaReceptor = TextoNumero(tasa);
    line.ImporteImpReceptor = TextoNumero(importe);
    answer.FacturaElectronicaDetalleImpuestos->push_back(std::move(line));
}

}  // namespace

// Builds the answer from independent queries: header, issuing place, lines, IEPS and IVA. An
// invoice without a header row still returns an answer, with the header fields left as
// constructed, and the other queries are run all the same.
TFacturaElectronicaZ DatosFacturaElectronica(CallContext& context, std::int32_t FacturaID, std::int32_t GasolineroID) {
    TFacturaElectronicaZ answer;
    answer.FacturaElectronicaDetalleImportes.get();
    answer.FacturaElectronicaDetalleImpuestos.get();
    double total_impuesto = 0;

    auto header = context.dataset(datasets::spDatosCadena);
    header.param("FacturaID", FacturaID).open();
    // Opened once and never advanced: the loop below only reads its first row. It is looked up by
    // GasolineroID, not by the invoice, so the caller decides which issuing address appears.
    auto expedido = context.dataset(datasets::spDatosCadenaExpedidoEn);
    expedido.param("GASOLINEROID", GasolineroID).open();
    // Each header row overwrites the same fields, so if the query gave several, the last would
    // remain.
    for (; !header.eof(); header.next()) {
        // Without an issuing place the address fields stay untouched and Sucursal tells the client
        // not to expect them. Sucursal is set only when there is a header row.
        if (expedido.eof()) {
            answer.Sucursal = false;
        } else {
            answer.CalleExpedidoEn = expedido.as_text("DOMICILIO");
            answer.NoExterioExpedidoEn = expedido.as_text("NOEXTERIOR");
            answer.ColoniaExpedidoEn = expedido.as_text("COLONIA");
            answer.CodigoPostalExpedidoEn = expedido.as_text("CODIGOPOSTAL");
            answer.LocalidadExpedidoEn = expedido.as_text("LOCALIDAD");
            answer.MunicipioExpedidoEn = expedido.as_text("MUNICIPIO");
            answer.EstadoExpedidoEn = expedido.as_text("ESTADO");
            answer.PaisExpedidoEn = expedido.as_text("PAIS");
            answer.Sucursal = true;
        }
        answer.Serie = header.as_text("SERIE");
        answer.Folio = numero(header, "FOLIO");
        answer.Fecha = FormatoFecha(header.as_date_time("FECHA"));
        answer.noAprobacion = numero(header, "NOAPROBACION");
        answer.anoAprobacion = numero(header, "ANOAPROBACION");
        answer.tipoComprobante = header.as_text("FORMAPAGO");
        answer.formadePago = "pago en una sola exhibicion";
        answer.SubTotal = numero(header, "SUBTOTAL");
        answer.Total = numero(header, "TOTAL");
        answer.RFCEmisor = header.as_text("RFCEMISOR");
        answer.NomEmpEmisor = header.as_text("NOMEMPRESAEMISOR");
        answer.DireccionEm = header.as_text("DOMEMISOR");
        answer.NoExteriorEM = header.as_text("NOEXTERIOREMISOR");
        answer.ColoniaEmisor = header.as_text("COLONIAEMISOR");
        answer.MunicipioEmisor = header.as_text("MUNICIPIOEMISOR");
        answer.EstadoEmisor = header.as_text("ESTADOEMISOR");
        answer.PaisEmisor = header.as_text("PAISEMISOR");
        answer.CodigoPostalEmisor = header.as_text("CODIGOPOSTALEMISOR");
        answer.RFCReceptor = header.as_text("RFCRECEPTOR");
        answer.NombreReceptor = header.as_text("NOMBREEMPRECEPTOR");
        answer.DomicilioReceptor = header.as_text("DOMICILIORECEPTOR");
        answer.NoExteriorReceptor = header.as_text("NOEXTERIORRECEPTOR");
        answer.ColoniaReceptor = header.as_text("COLONIARECEPTOR");
        answer.LocalidadReceptor = header.as_text("LOCALIDADRECEPTOR");
        answer.MunicipioReceptor = header.as_text("MUNICIPIORECEPTOR");
        answer.EstadoReceptor = header.as_text("ESTADORECEPTOR");
        answer.PaisReceptor = header.as_text("PAISRECEPTOR");
        answer.CodigoPostalReceptor = header.as_text("CODIGOPOSTALRECEPTOR");
        answer.email = header.as_text("email");
    }

    auto lines = context.dataset(datasets::spDatosCadenaImportes);
    lines.param("FacturaID", FacturaID);
    for (lines.open(); !lines.eof(); lines.next()) {
        TFacturaElectronicaDetalleImporteZ line;
        // The unit follows from the product key alone: 3 or less is sold in litres, so key 3 gives
        // "LTS" and key 4 gives "UNI". A new product measured in litres with a higher key would
        // need this test changed.
        line.UnidadReceptor = lines.as_integer("PRODUCTOID") <= 3 ? "LTS" : "UNI";
        line.CantidadReceptor = numero(lines, "CANTIDAD");
        line.DescripcionReceptor = lines.as_text("DESCRIPCION");
        line.ValorUnitarioReceptor = numero(lines, "PRECIO");
        line.ImporteReceptor = numero(lines, "IMPORTE");
        answer.FacturaElectronicaDetalleImportes->push_back(std::move(line));
    }

    auto ieps = context.dataset(datasets::spDatosCadenaImpuestosIEPS);
    ieps.param("FACTURAID", FacturaID);
    for (ieps.open(); !ieps.eof(); ieps.next()) {
        const double importe = ieps.as_double("IEPS");
        // A tax of exactly zero gets no line, even if its rate is not zero. Negative amounts pass
        // and lower the total.
        if (importe == 0) continue;
        add_tax(answer, "IEPS", ieps.as_double("TASAIEPS"), importe);
        total_impuesto += importe;
    }
    // IVA is read after IEPS into the same list, so the IEPS lines come first in the answer.
    auto iva = context.dataset(datasets::spDatosCadenaImpuestosIVA);
    iva.param("FACTURAID", FacturaID);
    for (iva.open(); !iva.eof(); iva.next()) {
        const double importe = iva.as_double("IVA");
        if (importe == 0) continue;
        add_tax(answer, "IVA", iva.as_double("TASAIVA"), importe);
        total_impuesto += importe;
    }
    // The amounts are added as numbers and turned into text once, with no rounding step here: IEPS
    // 12.5 and IVA 160 give "172.5". With no taxes the total is the text of zero, not an empty
    // one.
    answer.TotalImpuesto = TextoNumero(total_impuesto);
    return answer;
}

namespace {

// These values go to the client in Auth.Codigo, so they must not be renumbered. During the checks
// kCanjeAceptado also means "nothing refused so far", which is what lets the next step run.
enum CodigoCanje : std::int32_t { kCanjeAceptado = 0, kFacturaNoExiste = 1, kFacturaCancelada = 2, kPagoPendiente = 3 };

}  // namespace

// Works in steps that each run only while Codigo is still kCanjeAceptado: find the invoice, check
// its balance, list its products. The first refusal therefore decides the code, and the switch at
// the end turns it into the message.
Z_Puntos_TPuntosFactura Puntos_CanjeFactura(CallContext& context, std::int32_t ClienteID, std::int32_t Folio,
                                            const std::string& Serie) {
    Z_Puntos_TPuntosFactura answer;
    Z_TAuth& auth = *answer.Auth;
    // Stays false until the products have been listed, so no refusal path has to reset it.
    auth.Accepted = false;
    auth.Codigo = kCanjeAceptado;

    std::int32_t MovimientoID = 0;
    bool de_consumos = false;
    {
        auto factura = context.dataset(datasets::Factura_BuscaDatosFactura);
        factura.param("ClienteID", ClienteID).param("Serie", Serie).param("Folio", Folio).open();
        if (factura.eof()) {
            auth.Codigo = kFacturaNoExiste;
        } else if (factura.as_boolean("Cancelada")) {
            auth.Codigo = kFacturaCancelada;
        } else {
            // These fields are filled before the balance is checked, so a refusal for a pending
            // payment still carries FacturaID and Importe. For a missing or cancelled invoice they
            // keep their initial values.
            MovimientoID = factura.as_integer("MovimientoID");
            answer.FacturaID = factura.as_integer("FacturaID");
            answer.Importe = factura.as_double("Total");
            // Decided by the length of the text, not its content: two or more characters select
            // the consumptions as the source of the products, while an empty text or a single
            // character selects the invoice's own lines.
            de_consumos = factura.as_text("Tickets").size() > 1;
        }
    }

    double pendiente = 0;
    if (auth.Codigo == kCanjeAceptado) {
        auto saldo = context.dataset(datasets::Factura_VerificaSaldo);
        saldo.param("MovimientoID", MovimientoID).open();
        pendiente = saldo.as_double("Total");
        // Only a balance above zero blocks the redemption; zero or a negative balance passes.
        if (pendiente > 0) auth.Codigo = kPagoPendiente;
    }

    if (auth.Codigo == kCanjeAceptado) {
        Z_Puntos_AListaConsumoFactura& productos = *answer.Productos;
        if (de_consumos) {
            auto consumos = context.dataset(datasets::Factura_ConsultaConsumosXFactura);
            consumos.param("FacturaID", answer.FacturaID);
            for (consumos.open(); !consumos.eof(); consumos.next()) {
                Z_Puntos_TConsumoFactura producto;
                producto.ProductoID = consumos.as_integer("ProductoID");
                producto.Precio = consumos.as_double("Importe");  // the amount sold, not a unit price
                producto.Cantidad = consumos.as_double("Cantidad");
                producto.Nombre = consumos.as_text("Nombre");
                producto.EstacionID = consumos.as_integer("EstacionID");
                productos.push_back(std::move(producto));
            }
        } else {
            auto lineas = context.dataset(datasets::Factura_BuscaDatosFacturaExt);
            lineas.param("FacturaID", answer.FacturaID);
            for (lineas.open(); !lineas.eof(); lineas.next()) {
                Z_Puntos_TConsumoFactura producto;
                producto.ProductoID = lineas.as_integer("ProductoID");
                // Here Precio is a unit price, unlike in the branch above, and it is the divisor
                // for Cantidad: a Total of 500 at a price of 24 gives 20.833.
                producto.Precio = lineas.as_double("ProductoPrecio");
                // The whole invoice in units of this product at today's price; a product without
                // a price gives none rather than a division by zero.
                producto.Cantidad =
                    producto.Precio == 0 ? 0 : runtime::Redondea(3, lineas.as_double("Total") / producto.Precio);
                producto.Nombre = lineas.as_text("ProductoNombre");
                // Products taken from the invoice's lines carry no station, and 0 says so.
                producto.EstacionID = 0;
                productos.push_back(std::move(producto));
            }
        }
        // Reached also when the chosen query gave no rows, so an accepted answer can have an empty
        // product list.
        auth.Accepted = true;
    }

    // Series and folio are joined without a separator, so series A and folio 120 read "[A120]". An
    // accepted invoice falls to the default and gets no message.
    switch (auth.Codigo) {
        case kFacturaNoExiste:
            auth.Mensaje = runtime::format_text("ERROR: LA FACTURA NO EXISTE [%s%d]", Serie, Folio);
            break;
        case kFacturaCancelada:
            auth.Mensaje = runtime::format_text("ERROR: LA FACTURA ESTA CANCELADA [%s%d]", Serie, Folio);
            break;
        case kPagoPendiente:
            auth.Mensaje = "ERROR: LA FACTURA TIENE UN PAGO PENDIENTE (" +
                           operations::receivables::money_text(pendiente) + ")";
            break;
        default:
            break;
    }
    return answer;
}

}  // namespace zelvantas::invoicing::administration
