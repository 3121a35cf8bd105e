#include "invoicing/operations/electronic_invoice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "connectors/node_for_call.hpp"
#include "invoicing/document/factura_electronica.hpp"
#include "invoicing/document/invoice_files.hpp"
#include "invoicing/operations/stamp_outcome.hpp"
#include "invoicing/operations/stamping_claim.hpp"
#include "operations/lookups/lookups.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/numeric_helpers.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::generation {

namespace datasets = data::datasets;
namespace commands = data::commands;
using files::in_working_folder;
using LibraryZelvantas::Z_TRespuestaMensaje;

namespace {

// The refusals that leave everything as it was: no file, no stamp, no row changed.
Z_TRespuestaMensaje refused(std::string mensaje) {
    Z_TRespuestaMensaje respuesta;
    respuesta.Codigo = 2;
    respuesta.Mensaje = std::move(mensaje);
    return respuesta;
}

Z_TRespuestaMensaje answer(const model::FE_TCFDRespuesta& respuesta) {
    Z_TRespuestaMensaje result;
    result.Accepted = respuesta.Accepted;
    result.Codigo = respuesta.Codigo;
    result.Mensaje = respuesta.Mensaje;
    return result;
}

// A postal code field as five digits; a null or empty field is left out. A code that is not a
// number raises, as the issuer's data is then wrong.
void set_postal_code(std::string& target, const data::Dataset& row, std::string_view field) {
    if (row.as_text(field).empty()) return;  // NULL reads as empty text
    char text[16];
    std::snprintf(text, sizeof text, "%05d", row.as_integer(field));
    target = text;
}

// The columns of one address of the invoice data: the issuer's fiscal address, its branch, the
// customer's.
struct AddressColumns {
    std::string_view calle, exterior, interior, colonia, municipio, localidad, estado, codigo_postal;
};
constexpr AddressColumns kDomicilioFiscal{"Calle",     "NoExterior", "NoInterior", "Colonia",
                                          "Municipio", "Localidad",  "EstadoMX",   "CodigoPostal"};
constexpr AddressColumns kExpedidoEn{"SucCalle",     "SucNoExterior", "SucNoInterior", "SucColonia",
                                     "SucMunicipio", "SucLocalidad",  "SucEstado",     "SucCodigoPostal"};
constexpr AddressColumns kDomicilioCliente{"CliDomicilio", "CliNoExterior", "CliNoInterior", "CliColonia",
                                           "CliMunicipio", "CliLocalidad",  "CliEstado",     "CliCodigoPostal"};

void read_address(model::FE_TUbicacion& address, const data::Dataset& row, const AddressColumns& columns) {
    address.Calle = row.as_text(columns.calle);
    address.NoExterior = row.as_text(columns.exterior);
    address.NoInterior = row.as_text(columns.interior);
    address.Colonia = row.as_text(columns.colonia);
    address.Municipio = row.as_text(columns.municipio);
    address.Localidad = row.as_text(columns.localidad);
    address.Estado = row.as_text(columns.estado);
    set_postal_code(address.CodigoPostal, row, columns.codigo_postal);
    address.Pais = "MEXICO";
}

std::string version_text(double version) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", version);
    return text;
}

// The versions the document builder has stylesheets for, in tenths.
bool version_supported(double version) {
    const long tenths = std::lround(version * 10);
    return std::abs(version * 10 - double(tenths)) < 1e-6 && (tenths == 20 || tenths == 22 || tenths == 32);
}

// The INE parameters a process needs for the parts of the complement it writes.
std::vector<const char*> ine_parameters_needed(const std::string& parametros) {
    std::vector<const char*> needed{"TipoProceso", "ClaveEntidad"};
    const std::string proceso = ComplementoParametro(parametros, "TipoProceso");
    if (proceso == "Ordinario") {
        needed.push_back("TipoComite");
        const std::string comite = ComplementoParametro(parametros, "TipoComite");
        if (comite == "Ejecutivo Nacional" || comite == "Ejecutivo Estatal" || comite == "Directivo Estatal")
            needed.push_back("IdContabilidad");
    } else if (proceso == "Precampaña" || proceso == "Campaña") {
        needed.push_back("Ambito");
        needed.push_back("IdContabilidad");
    }
    return needed;
}

bool ine_parameter_present(const std::string& parametros, const char* name) {
    return !ComplementoParametro(parametros, name).empty();
}

// One fuel line of a complement, from a row of spConsumosMonederoFE.
template <class Line>
void fill_fuel_line(Line& line, const data::Dataset& consumo) {
    line.Identificador = std::to_string(consumo.as_integer("VehiculoID"));
    line.Fecha = consumo.as_date_time("FechaCarga");
    line.RFC = consumo.as_text("EstacionRFC");
    line.ClaveEstacion = consumo.as_text("ClavePemex");
    line.Cantidad = consumo.as_double("Cantidad");
    line.NombreCombustible = consumo.as_text("ProductoNombre");
    line.FolioOperacion = consumo.as_integer("SecuenciaVenta");
    line.ValorUnitario = consumo.as_double("Precio");
    line.Importe = consumo.as_double("Importe");
}

void add_fuel_taxes(model::FE_aTraslados& taxes, const data::Dataset& consumo) {
    model::FE_Traslado& ieps = Add(taxes);
    ieps.Impuesto = "IEPS";
    ieps.Tasa = consumo.as_double("IEPS");
    ieps.Importe = runtime::Redondea(2, consumo.as_double("TrasladoIEPS"));
    model::FE_Traslado& iva = Add(taxes);
    iva.Impuesto = "IVA";
    iva.Tasa = consumo.as_double("ImpuestoPorcentaje");
    iva.Importe = runtime::Redondea(2, consumo.as_double("TrasladoImporte"));
}

// The fuel complements of kinds 3 and 5: one concept per consumption billed by the invoice.
// False when the invoice bills none.
bool fill_fuel_complement(CallContext& context, model::FE_TFactura& f, int kind, std::int32_t FacturaID,
                          std::int32_t ClienteID) {
    auto consumos = context.dataset(datasets::spConsumosMonederoFE);
    consumos.param("FacturaID", FacturaID).open();
    if (consumos.eof()) return false;
    if (kind == 3) {
        auto& ecc = *f.ComplementoEstadoDeCuentaCombustible;
        ecc.TipoOperacion = "Tarjeta";
        ecc.NumeroDeCuenta = std::to_string(ClienteID);
        ecc.SubTotal = f.SubTotal;
        ecc.Total = f.Total;
        for (; !consumos.eof(); consumos.next()) {
            auto& line = Add(*ecc.Conceptos);
            fill_fuel_line(line, consumos);
            add_fuel_taxes(*line.Traslados, consumos);
        }
    } else {
        auto& cc = *f.ComplementoConsumoCombustibles;
        cc.Version = "1.0";
        cc.TipoOperacion = "monedero electrónico";
        cc.NumeroDeCuenta = std::to_string(ClienteID);
        cc.SubTotal = f.SubTotal;
        cc.Total = f.Total;
        for (; !consumos.eof(); consumos.next()) {
            auto& line = Add(*cc.Conceptos);
            fill_fuel_line(line, consumos);
            add_fuel_taxes(*line.Determinados, consumos);
        }
    }
    return true;
}

std::string xml_unescape(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : entities) {
                if (text.substr(i, entity.size()) == entity) {
                    out += c;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace

bool TARValida(std::string_view tar) {
    static constexpr std::array<std::string_view, 78> kCatalogue{
        "617", "619", "624", "652", "654", "655", "656", "658", "659", "660", "661", "667", "693",
        "602", "603", "604", "605", "606", "607", "608", "609", "611", "612", "613", "614", "615",
        "620", "621", "622", "623", "625", "657", "664", "665", "666", "669", "695", "696", "697",
        "699", "627", "628", "629", "630", "631", "632", "633", "636", "637", "638", "639", "640",
        "641", "644", "645", "646", "647", "648", "649", "650", "663", "668", "672", "673", "674",
        "675", "676", "677", "678", "681", "682", "683", "684", "685", "688", "689", "690", "698"};
    return std::find(kCatalogue.begin(), kCatalogue.end(), tar) != kCatalogue.end();
}

std::string ComplementoParametro(std::string_view parametros, std::string_view name) {
    for (std::size_t at = parametros.find('<'); at != std::string_view::npos; at = parametros.find('<', at + 1)) {
        const std::size_t end = parametros.find('>', at);
        if (end == std::string_view::npos) break;
        std::string_view tag = parametros.substr(at + 1, end - at - 1);
        if (tag.empty() || tag.back() != '/') continue;  // only empty-element tags
        tag.remove_suffix(1);
        std::size_t pos = 0;
        while (pos < tag.size() && tag[pos] != ' ' && tag[pos] != '\t' && tag[pos] != '\r' && tag[pos] != '\n') ++pos;
        if (tag.substr(0, pos) != "INE") continue;
        // The attributes: name="value" or name='value'.
        std::string campo, valor;
        bool has_campo = false;
        while (pos < tag.size()) {
            while (pos < tag.size() && std::string_view(" \t\r\n").find(tag[pos]) != std::string_view::npos) ++pos;
            const std::size_t eq = tag.find('=', pos);
            if (eq == std::string_view::npos) break;
            std::string_view attribute = tag.substr(pos, eq - pos);
            while (!attribute.empty() && (attribute.back() == ' ' || attribute.back() == '\t')) attribute.remove_suffix(1);
            std::size_t open = eq + 1;
            while (open < tag.size() && (tag[open] == ' ' || tag[open] == '\t')) ++open;
            if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) break;
            const std::size_t close = tag.find(tag[open], open + 1);
            if (close == std::string_view::npos) break;
            const std::string value = xml_unescape(tag.substr(open + 1, close - open - 1));
            if (attribute == "Campo") {
                campo = value;
                has_campo = true;
            } else if (attribute == "Valor") {
                valor = value;
            }
            pos = close + 1;
        }
        if (has_campo && campo == name) return valor;
    }
    return {};
}

namespace {

// Why the invoice's first row cannot be built into a document; empty when it can.
std::string refusal_of(const data::Dataset& row) {
    const double version = row.as_double("Version");
    if (!version_supported(version)) return "ERROR: Versión de CFD no soportada";
    const bool cfdi = TFacturaElectronica3::VersionCFD(version) == kCFDI32;
    const int kind = row.as_integer("FacturaTipo");
    const std::int32_t complemento = row.as_integer("ComplementoID");
    const std::string parametros = row.as_text("ComplementoParametros");
    if (!cfdi && (kind == 5 || kind == 6 || complemento == 1)) return "ERROR: El complemento requiere CFDI 3.2";
    if (complemento == 1) {
        for (const char* name : ine_parameters_needed(parametros))
            if (!ine_parameter_present(parametros, name)) return std::string("ERROR: Falta el parámetro INE ") + name;
    }
    if (!SerieValidaParaArchivo(row.as_text("Serie"))) return "ERROR: Serie no valida para el archivo";
    return {};
}

void set_issuer_files(CallContext& context, TFacturaElectronica3& fe, std::int32_t RazonSocialID) {
    const std::string prefix = "Certificados/" + std::to_string(RazonSocialID);
    fe.SetArchivoCertificado(in_working_folder(context, prefix + "CER.pem").string());
    fe.SetArchivoLlave(in_working_folder(context, prefix + "KEY.pem").string());
}

// The accounting date with the time of day of the build.
double document_date(CallContext& context, const data::Dataset& row) {
    CivilTime fecha = from_ole_date(row.as_date_time("FechaContable"));
    const CivilTime now = context.now();
    fecha.hour = now.hour;
    fecha.minute = now.minute;
    fecha.second = now.second;
    fecha.millisecond = 0;
    return to_ole_date(fecha);
}

void fill_header(CallContext& context, model::FE_TFactura& f, const data::Dataset& row) {
    const runtime::TServerDataModule& settings = context.settings();
    f.Version = version_text(row.as_double("Version"));
    if (settings.FacturaElectronicaFormatoDecimal == "#0.000000") {
        f.FormatoDecimalCantidad = "#0.000000";
        f.FormatoDecimalImporte = "#0.000000";
    }
    f.Serie = row.as_text("Serie");
    f.Folio = row.as_integer("Folio");
    f.NoAprobacion = row.as_integer("NoAprobacion");
    f.AnoAprobacion = row.as_integer("FechaAprobacion");
    f.Fecha = document_date(context, row);
    f.TipoComprobante = row.as_text("TipoComprobante");
    f.SubTotal = row.as_double("SubTotal");
    f.Total = row.as_double("Total");
    f.Moneda = "MXP";
    f.TipoCambio = 1.0;
    f.FormaPago = row.as_text("FormaPago");
    f.MetodoPago = row.as_text("MetodoPagoClave");
    if (row.as_text("MetodoPago").find("EFECTIVO") == std::string::npos) {
        const std::string cuenta = row.as_text("NumCtaPago");
        f.NumCtaPago = !cuenta.empty() ? cuenta : settings.FacturaElectronicaNumCtaPago;
    }
}

// The issuer, the receiver and the place of issue: the branch's when it has a street and a state.
void fill_parties(model::FE_TFactura& f, const data::Dataset& row) {
    model::FE_TEmisor& emisor = *f.Emisor;
    emisor.RFC = row.as_text("RFC");
    emisor.Nombre = row.as_text("Nombre");
    read_address(*emisor.DomicilioFiscal, row, kDomicilioFiscal);
    read_address(*emisor.ExpedidoEn, row, kExpedidoEn);
    emisor.RegimenFiscal->push_back(row.as_text("RegimenFiscal"));

    model::FE_TReceptor& receptor = *f.Receptor;
    receptor.RFC = row.as_text("CliRFC");
    receptor.Nombre = row.as_text("CliRazonSocial");
    read_address(*receptor.Domicilio, row, kDomicilioCliente);
    const model::FE_TUbicacion& lugar =
        !emisor.ExpedidoEn->Calle.empty() && !emisor.ExpedidoEn->Estado.empty() ? *emisor.ExpedidoEn
                                                                                 : *emisor.DomicilioFiscal;
    f.LugarExpedicion = lugar.Localidad + ", " + lugar.Estado;
}

// One concept per row from the current one on, with the IEPS transfers of the fuels.
void add_lines(CallContext& context, TFacturaElectronica3& fe, data::Dataset& row, int kind) {
    const runtime::TServerDataModule& settings = context.settings();
    for (; !row.eof(); row.next()) {
        const std::int32_t producto = row.as_integer("ProductoID");
        model::FE_TConcepto& concepto = Add(*fe.Factura.Conceptos);
        concepto.Unidad = producto <= 3 ? "LITRO" : producto > 4999 ? "No Aplica" : "PIEZA";
        concepto.Cantidad = row.as_double("Cantidad");
        concepto.Descripcion = row.as_text("Producto");
        concepto.ValorUnitario = row.as_double("Precio");
        concepto.Importe = row.as_double("Importe");
        if (kind == 6) {
            concepto.Unidad = "01";
            concepto.NoIdentificacion = "34006";
        }
        if (producto <= 3 && (settings.XMLConIEPS || kind == 6)) {
            const double tasa = kind == 6 ? operations::lookups::IEPSEstimuloProducto(context, 3)
                                          : operations::lookups::IEPSProducto(context, producto);
            if (tasa > 0 || kind == 6)
                fe.AgregaIEPS(runtime::Redondea(4, tasa), runtime::Redondea(2, concepto.Cantidad * tasa));
        }
    }
}

// VAT, then the total of every transfer.
void add_vat(model::FE_TFactura& f, double tasa_iva, double iva) {
    model::FE_Traslado& traslado = Add(*f.Impuestos->Traslados);
    traslado.Impuesto = "IVA";
    traslado.Tasa = std::round(tasa_iva);
    traslado.Importe = runtime::Redondea(2, iva);
    double total = 0;
    for (const auto& t : *f.Impuestos->Traslados) total += runtime::Redondea(2, t->Importe);
    f.Impuestos->TotalImpuestosTrasladados = total;
}

void fill_ine_complement(model::FE_Complemento_TINE& ine, const std::string& parametros) {
    ine.Version = "1.1";
    ine.TipoProceso = ComplementoParametro(parametros, "TipoProceso");
    ine.TipoComite = ComplementoParametro(parametros, "TipoComite");
    ine.ClaveEntidad = ComplementoParametro(parametros, "ClaveEntidad");
    ine.Ambito = ComplementoParametro(parametros, "Ambito");
    const std::string id = ComplementoParametro(parametros, "IdContabilidad");
    char* end = nullptr;
    const long value = std::strtol(id.c_str(), &end, 10);
    ine.IdContabilidad = !id.empty() && *end == '\0' ? std::int32_t(value) : -1;
}

// Sends the sealed CFDI to the node service: its stamp goes into the document, a refusal, an
// acceptance without the stamped document or an unknown outcome into the answer. True when the
// document stays recorded as sent: the outcome is unknown, or the stamp must be fetched.
bool send_for_stamp(CallContext& context, TFacturaElectronica3& fe, std::int32_t FacturaID) {
    model::FE_TFactura& f = fe.Factura;
    const runtime::TServerDataModule& settings = context.settings();
    LibraryZelvantas::Z_CFD_TFactura solicitud =
        stamp_outcome::stamp_request(FacturaID, f.Emisor->RFC, f.Serie, f.Folio);
    solicitud.XML = f.XML;
    solicitud.Fecha = f.Fecha;
    stamp_outcome::record_sent(context, FacturaID, f);
    // No pooled connection is held while the node service answers.
    context.release_connection();
    connectors::TServiceNodo nodo = connectors::node_connector(context);
    const LibraryZelvantas::Z_CFD_TRespuestaTimbre timbre =
        nodo.TimbraXML(solicitud, settings.V2Licencia, settings.V2Token);
    if (stamp_outcome::stamp_with_document(timbre)) {
        f.SelloSAT = timbre.SelloSAT;
        f.NoCertificadoSAT = timbre.NoCertificadoSAT;
        f.SelloCFD = timbre.SelloCFD;
        f.FechaTimbrado = timbre.FechaTimbrado;
        f.UUID = timbre.UUID;
        f.XML = timbre.XML;
        f.CadenaTimbre = timbre.CadenaTimbre;
        return false;
    }
    fe.Respuesta.Accepted = false;
    fe.Respuesta.Codigo = 1;
    if (nodo.outcome() == remoting::RequestOutcome::sent_without_answer) {
        fe.Respuesta.Mensaje = stamp_outcome::unknown_stamp().Mensaje;
        return true;
    }
    if (timbre.Accepted) {
        fe.Respuesta.Mensaje = stamp_outcome::kSinDocumento;
        return true;
    }
    // Refused, or never sent: the invoice can be stamped again.
    fe.Respuesta.Mensaje = timbre.Mensaje;
    return false;
}

// The document, its seal and its stamp into the invoice's row; a document still to be settled with
// the node service also as the one sent.
void record_document(CallContext& context, const model::FE_TFactura& f, std::int32_t FacturaID, bool stamp_unknown) {
    auto update = context.command(commands::FE_updateFacturaElectronica);
    update.param("FacturaID", FacturaID)
        .param("CadenaOriginal", f.CadenaOriginal)
        .param("SelloDigital", f.Sello)
        .param("Fecha", data::DateTime{f.Fecha})
        .param("XML", f.XML)
        .param("NoCertificado", f.NoCertificado)
        .param("FechaAprobacion", f.AnoAprobacion)
        .param("NoAprobacion", f.NoAprobacion)
        .param("SelloSAT", f.SelloSAT)
        .param("NoCertificadoSAT", f.NoCertificadoSAT)
        .param("SelloCFD", f.SelloCFD)
        .param("UUID", f.UUID)
        .param("CadenaTimbre", f.CadenaTimbre);
    // Without a stamp the parameter stays NULL; the statement then keeps the column.
    if (!f.SelloSAT.empty()) update.param("FechaTimbrado", data::DateTime{f.FechaTimbrado});
    if (stamp_unknown) update.param("XMLEnviado", f.XML);
    update.execute();
}

}  // namespace

Z_TRespuestaMensaje GeneraFacturaElectronica(CallContext& context, std::int32_t FacturaID, const std::string& TAR) {
    // A document whose stamp request has an unknown outcome is recovered or sent again, never rebuilt.
    if (auto resumed = stamp_outcome::resume_unknown_stamp(context, FacturaID)) return *resumed;
    auto row = context.dataset(datasets::FE_spFacturaElectronica);
    row.param("FacturaID", FacturaID).open();
    if (row.eof()) return refused("ERROR: No se encontraron los datos de la factura");
    if (std::string refusal = refusal_of(row); !refusal.empty()) return refused(std::move(refusal));

    const double version = row.as_double("Version");
    const bool cfdi = TFacturaElectronica3::VersionCFD(version) == kCFDI32;
    const int kind = row.as_integer("FacturaTipo");
    TFacturaElectronica3 fe(version, context.clock());
    fe.CFD.error_log = context.error_log();
    model::FE_TFactura& f = fe.Factura;
    set_issuer_files(context, fe, row.as_integer("RazonSocialID"));
    fill_header(context, f, row);
    fill_parties(f, row);
    // What the lines' loop moves past.
    const std::int32_t ClienteID = row.as_integer("ClienteID");
    const double iva = row.as_double("IVA");
    const double tasa_iva = row.as_double("ImpuestoPorcentaje");
    const std::string tar_guardada = row.as_text("TAR");
    const std::int32_t complemento = row.as_integer("ComplementoID");
    const std::string parametros = row.as_text("ComplementoParametros");
    add_lines(context, fe, row, kind);
    row.close();
    add_vat(f, tasa_iva, iva);

    // Complements.
    if (kind == 3 || kind == 5) {
        if (!fill_fuel_complement(context, f, kind, FacturaID, ClienteID))
            return refused("ERROR: La factura no tiene consumos para el complemento");
    } else if (kind == 6) {
        f.ComplementoAcreditamientoIEPS->Version = "1.0";
        f.ComplementoAcreditamientoIEPS->TAR = TAR.empty() ? tar_guardada : TAR;
    }
    if (complemento == 1) fill_ine_complement(*f.ComplementoINE, parametros);

    // A CFDI is built and sent only under its claim: nothing is written while another caller is
    // having it stamped.
    std::optional<StampingClaim> claim;
    if (cfdi) {
        claim.emplace(context, FacturaID);
        if (!claim->held()) return not_claimed(context, FacturaID);
        // Another caller's request may have ended in an unknown outcome since the first look.
        if (stamp_outcome::has_unknown_stamp(context, FacturaID)) {
            claim.reset();
            return stamp_outcome::resume_unknown_stamp(context, FacturaID).value_or(not_claimed(context, FacturaID));
        }
    }

    // The file: xml/<ddmmyyyy>/<Serie>-<Folio>.xml, both folders made when missing.
    const std::filesystem::path archivo = files::invoice_file(context, f.Fecha, f.Serie, f.Folio, files::kDocumento);
    std::filesystem::create_directories(archivo.parent_path());
    fe.SetArchivoXML(archivo.string());

    // The build reads the certificate (raising when it cannot) and the key, seals and saves.
    fe.Genera();
    if (f.XML.empty()) {
        // The key could not be read: nothing was built, so nothing is recorded.
        return answer(fe.Respuesta);
    }
    // Only a sealed CFDI goes to the node service.
    const bool stamp_unknown = cfdi && fe.Respuesta.Accepted && send_for_stamp(context, fe, FacturaID);
    record_document(context, f, FacturaID, stamp_unknown);
    if (claim) claim->ended();
    // The stamp is in the row before the stamped document replaces the file.
    if (!f.SelloSAT.empty()) stamp_outcome::stamp_recorded(context, FacturaID, f.UUID, archivo, f.XML);

    return answer(fe.Respuesta);
}

}  // namespace zelvantas::invoicing::generation
