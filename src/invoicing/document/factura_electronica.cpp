/*
 * Fills a TCFD from the invoice model, seals it and writes the results back into the model. Genera
 * runs the steps in order: certificate, private key, LlenaComprobante, seal, original string, XML
 * text and file. The write_ helpers fill parts of the document through their bindings, and the
 * add_ helpers create a complement, fill it and attach it to the same builder. Certificado and
 * LlavePrivada carry what was read from the files to the seal. The order matters, because the seal
 * covers what was filled before it.
 */
#include "invoicing/document/factura_electronica.hpp"

#include <cmath>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/crypto/x509_certificate.hpp"
#include "invoicing/document/number_formats.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::invoicing {
namespace {

constexpr std::string_view kMoneda = "#0.00";
constexpr std::string_view kCuatroDecimales = "#0.0000";

// Blanks and control characters off both ends.
std::string Trim(std::string_view text) {
    // The two ends move towards each other and stop when they meet, so a text of blanks alone
    // gives an empty string. The casts matter where char is signed: the UTF-8 bytes of an accented
    // letter would be negative there, compare below a blank and be cut off.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return std::string(text.substr(first, last - first));
}

// A template, so that the fiscal address, the place of issue and the receiver's address share this
// code whatever binding each one has. Blank fields are handed to the setters as empty text and are
// not skipped here.
template <class Address>
void write_address(Address node, const model::FE_TUbicacion& u) {
    node.set_calle(Trim(u.Calle));
    node.set_noExterior(Trim(u.NoExterior));
    node.set_noInterior(Trim(u.NoInterior));
    node.set_colonia(Trim(u.Colonia));
    node.set_localidad(Trim(u.Localidad));
    node.set_referencia(Trim(u.Referencia));
    node.set_municipio(Trim(u.Municipio));
    node.set_estado(Trim(u.Estado));
    node.set_pais(Trim(u.Pais));
    node.set_codigoPostal(Trim(u.CodigoPostal));
}

// The fuel complements' lines share their nine attributes.
template <class Node, class Line>
void write_fuel_line(Node node, const Line& line) {
    node.set_identificador(line.Identificador);
    node.set_fecha(FormatoFecha(line.Fecha));
    node.set_rfc(line.RFC);
    node.set_claveEstacion(line.ClaveEstacion);
    // Quantity and unit price use the fixed two-decimal pattern here, not the invoice's
    // FormatoDecimalCantidad and FormatoDecimalImporte.
    node.set_cantidad(FormatoNumero(kMoneda, line.Cantidad));
    node.set_nombreCombustible(line.NombreCombustible);
    node.set_folioOperacion(std::to_string(line.FolioOperacion));
    node.set_valorUnitario(FormatoNumero(kMoneda, line.ValorUnitario));
    node.set_importe(FormatoNumero(kMoneda, line.Importe));
}

// Serves the Traslados of the account statement and the Determinados of the consumption
// complement. The rate uses the two-decimal pattern whatever the tax; the choice made in
// tasa_traslado applies to the invoice's own transfers.
template <class Node>
void write_tax(Node node, const model::FE_Traslado& tax) {
    node.set_impuesto(tax.Impuesto);
    node.set_tasa(FormatoNumero(kMoneda, tax.Tasa));
    node.set_importe(FormatoNumero(kMoneda, tax.Importe));
}

// An IEPS rate keeps four decimals when it has more than two ("0.3488"), else two.
std::string tasa_traslado(const model::FE_Traslado& traslado) {
    if (traslado.Impuesto == "IEPS") {
        const std::string text = TextoNumero(traslado.Tasa);
        const auto point = text.find('.');
        // The point is part of the piece that is measured, so more than three characters means
        // more than two decimals. A rate of 0.265 leaves ".265", four characters, and is written
        // with four decimals; 0.08 leaves ".08", three characters, and keeps two.
        const std::string decimals = point == std::string::npos ? text : text.substr(point);
        if (decimals.size() > 3) return FormatoNumero(kCuatroDecimales, traslado.Tasa);
    }
    return FormatoNumero(kMoneda, traslado.Tasa);
}

// The document's own attributes: series, folio, date, payment, amounts and, for a partial
// payment, the FolioFiscalOrig attributes of the document it pays.
void write_header(cfdv2232::IXMLComprobante& raiz, const model::FE_TFactura& f, const std::string& version) {
    raiz.set_serie(f.Serie);
    raiz.set_folio(std::to_string(f.Folio));
    raiz.set_fecha(FormatoFecha(f.Fecha));
    // Both CFD schemas require the approval; CFDI documents have none.
    if (version == "2.0" || version == "2.2") {
        raiz.set_noAprobacion(f.NoAprobacion);
        raiz.set_anoAprobacion(f.AnoAprobacion);
    }
    raiz.set_formaDePago(Trim(f.FormaPago));
    raiz.set_metodoDePago(Trim(f.MetodoPago));
    raiz.set_condicionesDePago(f.CondicionesDePago);
    raiz.set_subTotal(FormatoNumero(kMoneda, f.SubTotal));
    // The amount is written only for a discount above zero, while the reason below is passed on in
    // either case.
    if (f.Descuento > 0) raiz.set_descuento(FormatoNumero(kMoneda, f.Descuento));
    raiz.set_motivoDescuento(f.MotivoDescuento);
    raiz.set_TipoCambio(FormatoNumero(kCuatroDecimales, f.TipoCambio));
    raiz.set_Moneda(f.Moneda);
    raiz.set_total(FormatoNumero(kMoneda, f.Total));
    raiz.set_tipoDeComprobante(f.TipoComprobante);
    raiz.set_LugarExpedicion(f.LugarExpedicion);
    raiz.set_NumCtaPago(f.NumCtaPago);
    // Folio and amount must both be positive, otherwise none of the four attributes is written:
    // folio 15 with an amount of 0 leaves them all out.
    if (f.FolioFiscalOrig > 0 && f.MontoFolioFiscalOrig > 0) {
        raiz.set_FolioFiscalOrig(std::to_string(f.FolioFiscalOrig));
        raiz.set_SerieFolioFiscalOrig(f.SerieFolioFiscalOrig);
        raiz.set_FechaFolioFiscalOrig(FormatoFecha(f.FechaFolioFiscalOrig));
        raiz.set_MontoFolioFiscalOrig(FormatoNumero(kMoneda, f.MontoFolioFiscalOrig));
    }
}

// The issuer: its fiscal address, the place of issue when it has one, and its tax regimes in the
// versions that carry them.
void write_issuer(cfdv2232::IXMLEmisor emisor, const model::FE_TEmisor& issuer, const std::string& version) {
    emisor.set_rfc(Trim(issuer.RFC));
    emisor.set_nombre(Trim(issuer.Nombre));
    write_address(emisor.DomicilioFiscal(), *issuer.DomicilioFiscal);
    // The place of issue counts as present only with both a street and a state. The test reads the
    // model, so the ExpedidoEn binding is not touched for an issuer without one.
    if (!issuer.ExpedidoEn->Calle.empty() && !issuer.ExpedidoEn->Estado.empty())
        write_address(emisor.ExpedidoEn(), *issuer.ExpedidoEn);
    // One RegimenFiscal element is added for each entry of the list, in the list's order.
    if (version == "2.2" || version == "3.2")
        for (const std::string& regimen : *issuer.RegimenFiscal) emisor.RegimenFiscal().Add().set_Regimen(regimen);
}

void write_receiver(cfdv2232::IXMLReceptor receptor, const model::FE_TReceptor& receiver) {
    receptor.set_rfc(Trim(receiver.RFC));
    receptor.set_nombre(Trim(receiver.Nombre));
    // The receiver's address is written without a condition, unlike the issuer's place of issue.
    write_address(receptor.Domicilio(), *receiver.Domicilio);
}

// The lines, in the invoice's quantity and amount formats.
void write_lines(cfdv2232::IXMLConceptos conceptos, const model::FE_TFactura& f) {
    // The order of the model's list becomes the order of the lines, and the first one is where
    // AgregaAcreditamientoIEPS later puts its complement.
    for (const auto& item : *f.Conceptos) {
        const model::FE_TConcepto& c = *item;
        cfdv2232::IXMLConcepto concepto = conceptos.Add();
        // The patterns come from the model: the constructor sets "#0.000" for quantities and
        // "#0.00" for amounts, and the caller may replace them before the document is filled.
        concepto.set_cantidad(FormatoNumero(f.FormatoDecimalCantidad, c.Cantidad));
        concepto.set_unidad(Trim(c.Unidad));
        concepto.set_noIdentificacion(Trim(c.NoIdentificacion));
        concepto.set_descripcion(Trim(c.Descripcion));
        concepto.set_valorUnitario(FormatoNumero(f.FormatoDecimalImporte, c.ValorUnitario));
        concepto.set_importe(FormatoNumero(f.FormatoDecimalImporte, c.Importe));
        if (!c.CuentaPredial->Numero.empty()) concepto.CuentaPredial().set_numero(c.CuentaPredial->Numero);
    }
}

// The withholdings and the transfers with their totals.
void write_taxes(cfdv2232::IXMLImpuestos impuestos, const model::FE_TImpuestos& taxes) {
    for (const auto& item : *taxes.Retenciones) {
        cfdv2232::IXMLRetencion retencion = impuestos.Retenciones().Add();
        retencion.set_impuesto(item->Impuesto);
        retencion.set_importe(FormatoNumero(kMoneda, item->Importe));
    }
    // Any withholding brings both totals, so the transferred total is present even when there are
    // no transfers. With neither withholdings nor transfers, no total is written.
    if (!taxes.Retenciones->empty()) {
        impuestos.set_totalImpuestosRetenidos(FormatoNumero(kMoneda, taxes.TotalImpuestosRetenidos));
        impuestos.set_totalImpuestosTrasladados(FormatoNumero(kMoneda, taxes.TotalImpuestosTrasladados));
    }
    for (const auto& item : *taxes.Traslados) {
        cfdv2232::IXMLTraslado traslado = impuestos.Traslados().Add();
        traslado.set_impuesto(item->Impuesto);
        traslado.set_tasa(tasa_traslado(*item));
        traslado.set_importe(FormatoNumero(kMoneda, item->Importe));
        // Every pass sets the same attribute to the same value, so the total appears as soon as
        // there is one transfer, also without withholdings.
        impuestos.set_totalImpuestosTrasladados(FormatoNumero(kMoneda, taxes.TotalImpuestosTrasladados));
    }
}

// The fuel account statement complement.
void add_account_statement(TCFD& cfd, const model::FE_ecc_TEstadoDeCuentaCombustible& ecc) {
    cfd.NuevoEstadoDeCuentaCombustible();
    // This binding refers to the same element as cfd.RaizEstadoDeCuenta, so what is set through it
    // is what gets attached at the end.
    monedero::IXMLEstadoDeCuentaCombustible root = cfd.RaizEstadoDeCuenta;
    root.set_tipoOperacion(ecc.TipoOperacion);
    root.set_numeroDeCuenta(ecc.NumeroDeCuenta);
    root.set_subTotal(FormatoNumero(kMoneda, ecc.SubTotal));
    root.set_total(FormatoNumero(kMoneda, ecc.Total));
    for (const auto& item : *ecc.Conceptos) {
        auto line = root.Conceptos().Add();
        write_fuel_line(line, *item);
        for (const auto& tax : *item->Traslados) write_tax(line.Traslados().Add(), *tax);
    }
    // The builder is source and target at once: the filled element moves from its own document
    // into the invoice.
    cfd.AgregaEstadoDeCuentaCombustible(cfd);
}

// The fuel consumption complement.
void add_fuel_consumption(TCFD& cfd, const model::FE_cc_TConsumodeCombustibles& cc) {
    cfd.NuevoConsumoDeCombustibles();
    consumo_combustibles::IXMLConsumoDeCombustibles root = cfd.RaizConsumo;
    root.set_version(cc.Version);
    root.set_tipoOperacion(cc.TipoOperacion);
    root.set_numeroDeCuenta(cc.NumeroDeCuenta);
    root.set_subTotal(FormatoNumero(kMoneda, cc.SubTotal));
    root.set_total(FormatoNumero(kMoneda, cc.Total));
    // The lines are walked as in the account statement, but their taxes go to Determinados.
    for (const auto& item : *cc.Conceptos) {
        auto line = root.Conceptos().Add();
        write_fuel_line(line, *item);
        for (const auto& tax : *item->Determinados) write_tax(line.Determinados().Add(), *tax);
    }
    cfd.AgregaConsumoDeCombustibles(cfd);
}

// The electoral complement: the committee and the accounting id only where the process kind
// calls for them.
void add_ine(TCFD& cfd, const model::FE_Complemento_TINE& ine) {
    cfd.NuevoINE();
    ine11::IXMLINE root = cfd.RaizINE;
    root.set_Version(ine.Version);
    root.set_TipoProceso(ine.TipoProceso);
    // The process kind and, below, the committee are read back from the element, so the choices
    // follow what the document holds.
    const bool ordinario = root.TipoProceso() == "Ordinario";
    // The accented names are compared byte by byte, so this source must stay in UTF-8 like the
    // document's text.
    const bool campana = root.TipoProceso() == "Precampaña" || root.TipoProceso() == "Campaña";
    if (ordinario) root.set_TipoComite(ine.TipoComite);
    const std::string comite = ordinario ? root.TipoComite() : std::string();
    // The accounting id has two possible places. An "Ordinario" process of the "Ejecutivo
    // Nacional" committee carries it on the root, here; the cases tested further down carry it in
    // a child of the Entidad.
    if (ordinario && comite == "Ejecutivo Nacional") root.set_IdContabilidad(ine.IdContabilidad);
    // One Entidad with its key is written for every process kind; only its Ambito and its
    // accounting id depend on the kind.
    ine11::IXMLEntidad entidad = root.Add();
    entidad.set_ClaveEntidad(ine.ClaveEntidad);
    if (campana) entidad.set_Ambito(ine.Ambito);
    // "Ordinario" with "Ejecutivo Estatal" reaches this child element, as do both campaign kinds
    // whatever the committee. "Ordinario" with a committee not named in these tests writes no
    // accounting id at all.
    if (campana || (ordinario && (comite == "Ejecutivo Estatal" || comite == "Directivo Estatal")))
        entidad.Add().set_IdContabilidad(ine.IdContabilidad);
    cfd.AgregaINE(cfd);
}

}  // namespace

TFacturaElectronica3::TFacturaElectronica3(double version, const Clock& clock) : CFD(VersionCFD(version), clock) {
    Factura.FormatoDecimalCantidad = "#0.000";
    Factura.FormatoDecimalImporte = "#0.00";
}

std::uint8_t TFacturaElectronica3::VersionCFD(double version) {
    // The result of lround is unspecified for NaN and for values that do not fit, so these are
    // answered before it is called.
    if (!std::isfinite(version) || std::fabs(version) > 1e6) return kCFD20;
    // Rounding absorbs the inexactness of binary fractions: 2.2 times 10 only has to come near 22.
    // A version of 3.0 gives 30 and takes the default, so kCFDI30 is never returned.
    switch (std::lround(version * 10)) {
        case 22: return kCFD22;
        case 32: return kCFDI32;
        default: return kCFD20;
    }
}

// The number and the body go into the document before sealing, so they are there even when Sella
// refuses. If loading throws, Certificado and the document keep what they had.
void TFacturaElectronica3::LeeCertificado() {
    crypto::TX509Certificate certificate;
    certificate.LoadFromFile(ArchivoCertificado);
    CFD.Raiz.set_noCertificado(certificate.SerialNumber());
    Certificado = certificate.AsBase64();
    CFD.Raiz.set_certificado(Certificado);
}

bool TFacturaElectronica3::LeeLlavePrivada() {
    crypto::TPKCS8 key;
    if (!key.LoadFromFile(ArchivoLlave)) return false;
    // Reached only after a successful load, so a failed one leaves the previous LlavePrivada in
    // place.
    LlavePrivada = key.PrivateKeyBase64();
    return true;
}

// Lines, tax regimes and taxes are added to what the document already holds, so this is to run
// once for each object.
void TFacturaElectronica3::LlenaComprobante() {
    const model::FE_TFactura& f = Factura;
    cfdv2232::IXMLComprobante& raiz = CFD.Raiz;
    // The version is the text that the TCFD constructor put on the root, such as "3.2"; the
    // helpers compare it as text to decide on approval attributes and tax regimes.
    const std::string version = raiz.find_attribute("version").value_or("");
    write_header(raiz, f, version);
    write_issuer(raiz.Emisor(), *f.Emisor, version);
    write_receiver(raiz.Receptor(), *f.Receptor);
    write_lines(raiz.Conceptos(), f);
    write_taxes(raiz.Impuestos(), *f.Impuestos);
    if (has_ComplementoEstadoDeCuentaCombustible(f))
        add_account_statement(CFD, *f.ComplementoEstadoDeCuentaCombustible);
    if (has_ComplementoConsumoCombustibles(f)) add_fuel_consumption(CFD, *f.ComplementoConsumoCombustibles);
    // This must come after write_lines: the complement is attached to the first Concepto, and
    // without one the attachment fails.
    if (has_ComplementoAcreditamientoIEPS(f)) {
        CFD.NuevoAcreditamientoIEPS();
        CFD.RaizAcreditamiento.set_Version(f.ComplementoAcreditamientoIEPS->Version);
        CFD.RaizAcreditamiento.set_TAR(f.ComplementoAcreditamientoIEPS->TAR);
        CFD.AgregaAcreditamientoIEPS(CFD);
    }
    if (has_ComplementoINE(f)) add_ine(CFD, *f.ComplementoINE);
}

void TFacturaElectronica3::Genera() {
    LeeCertificado();
    if (!LeeLlavePrivada()) {
        Respuesta.Accepted = false;
        Respuesta.Mensaje = "ERROR: No se pudo leer la llave privada (" + ArchivoLlave + ")";
        return;
    }
    LlenaComprobante();
    // Sealing needs the body and the key read above and signs the document as filled, so nothing
    // that belongs to the signed content may be written after it.
    const std::string mensaje = CFD.Sella(Certificado, LlavePrivada);
    if (mensaje == "OK") Respuesta.Accepted = true;
    else Respuesta.Mensaje = mensaje;

    // The seal's attributes are not part of the string, so this is the string that was signed.
    Factura.CadenaOriginal = CFD.GeneraCadenaOriginal();
    // A refused seal writes no sello, so the model then receives an empty one, while the
    // certificate number is still the one set by LeeCertificado.
    Factura.Sello = CFD.Raiz.find_attribute("sello").value_or("");
    Factura.NoCertificado = CFD.Raiz.find_attribute("noCertificado").value_or("");
    // This text, kept in the model, is made from the root with a declaration of its own; the file
    // saved at the end takes its text from Texto instead.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + CFD.Raiz.XML();
    Factura.XML.clear();
    // Gives every line a CR LF ending, whether it had LF or CR LF before, and adds one to a last
    // line without any. Two lines "a" and "b" parted by LF come out as two lines ending in CR LF;
    // a final LF adds no empty line, because start then lies past the end.
    for (std::size_t start = 0; start < xml.size();) {
        std::size_t end = xml.find('\n', start);
        if (end == std::string::npos) end = xml.size();
        std::string_view line(xml.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Factura.XML.append(line).append("\r\n");
        start = end + 1;
    }
    CFD.GuardaArchivo(ArchivoXML);
}

void TFacturaElectronica3::GuardaXML(std::string_view xml) const { text_file::write_atomically(ArchivoXML, xml); }

void TFacturaElectronica3::AgregaIEPS(double tasa, double importe) {
    for (auto& item : *Factura.Impuestos->Traslados) {
        // The rates are compared exactly, so amounts are joined only when both calls pass the same
        // number. With no transfers yet, 10 and then 5 at a rate of 0.08 leave one transfer of 15.
        // The totals in Factura.Impuestos are not changed here.
        if (item->Tasa == tasa) {
            item->Importe += importe;
            return;
        }
    }
    model::FE_Traslado& traslado = Add(*Factura.Impuestos->Traslados);
    traslado.Impuesto = "IEPS";
    traslado.Tasa = tasa;
    traslado.Importe = importe;
}

}  // namespace zelvantas::invoicing
