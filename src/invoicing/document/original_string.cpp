// The original string of a document: its values in a fixed order, each after a bar, beginning
// with two bars and ending with two. The seal signs exactly this text, so the order and the
// rules below are the format.
#include <initializer_list>
#include <optional>
#include <string>

#include "invoicing/document/bindings/detallista.hpp"
#include "invoicing/document/bindings/impuestos_locales.hpp"
#include "invoicing/document/bindings/psgecfd.hpp"
#include "invoicing/document/cfd_builder.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Blanks, tabs and line breaks trimmed at both ends and each run inside made one blank, as the
// tax authority's stylesheets treat every value.
std::string normalize_space(std::string_view value) {
    // A blank is only remembered when met and is written once the next other character arrives.
    // Leading blanks are dropped because `result` is still empty, and trailing ones because
    // nothing follows them: "  a \t b " becomes "a b".
    std::string result;
    result.reserve(value.size());
    bool pending_blank = false;
    for (char c : value) {
        if (is_blank(c)) {
            pending_blank = !result.empty();
        } else {
            if (pending_blank) result += ' ';
            pending_blank = false;
            result += c;
        }
    }
    return result;
}

// Collects the fields in the order of the calls. The choice between `valor` and `siempre` is part
// of the format: the first leaves a missing value out entirely, the second keeps its place with a
// bare bar.
class Cadena {
public:
    // A value present and not empty: a bar and the value.
    void valor(const std::optional<std::string>& value) {
        // Emptiness is tested before the blanks are normalised, so a value made only of blanks
        // still writes its bar.
        if (value && !value->empty()) siempre(*value);
    }
    // A bar and the value, even when empty: an empty field.
    void siempre(std::string_view value) {
        text_ += '|';
        text_ += normalize_space(value);
    }
    // The fields follow the order of `names`, not that of the attributes in the XML. A null
    // element adds nothing, so callers pass optional elements without checking them.
    void atributos(XmlElement element, std::initializer_list<std::string_view> names) {
        if (!element) return;
        for (std::string_view name : names) valor(element.attribute(name));
    }
    // Writes the two closing bars, one from `siempre` and one as its value, and moves the text
    // out, so this must be the last call. With "3.2" as the only value the result is "||3.2||".
    std::string fin() {
        siempre("|");
        return std::move(text_);
    }

private:
    // The first of the two opening bars; the second is the one the first field puts before its
    // value.
    std::string text_ = "|";
};

// Address fields in the order they are written, shared by the issuer's, the place of issue's and
// the receiver's address.
const std::initializer_list<std::string_view> kUbicacion = {
    "calle", "noExterior", "noInterior", "colonia", "localidad", "referencia", "municipio", "estado", "pais",
    "codigoPostal"};

// Used on qualified names, so that an element matches whatever its namespace prefix. The match is
// case-sensitive and may fall anywhere in the name, prefix included.
bool contains(const std::string& name, std::string_view part) { return name.find(part) != std::string::npos; }

// The child elements of `parent` named `name` in the parent's namespace.
std::vector<XmlElement> children_named(XmlElement parent, std::string_view name) {
    // Only direct children count, kept in document order. A null parent gives an empty list, so
    // loops over optional containers simply do not run.
    std::vector<XmlElement> result;
    if (!parent) return result;
    for (XmlElement child : parent.child_elements())
        if (child.namespace_uri() == parent.namespace_uri() && child.is_named(name)) result.push_back(child);
    return result;
}

XmlElement child_named(XmlElement parent, std::string_view name) {
    // A null parent gives a null element, which lets lookups be chained through levels that may be
    // absent.
    return parent ? parent.find_child(name, parent.namespace_uri()) : XmlElement();
}

// A complement element as a document of its own, with the namespaces it uses declared.
std::string own_text(XmlElement element) { return XmlDocument::copy_of(element).text(); }

// Writes the line's own attributes first, then what its children contribute, in document order.
void concepto(Cadena& cadena, XmlElement line) {
    cadena.atributos(line, {"cantidad", "unidad", "noIdentificacion", "descripcion", "valorUnitario", "importe"});
    const std::vector<XmlElement> aduaneras = children_named(line, "InformacionAduanera");
    const std::vector<XmlElement> children = line.child_elements();
    for (std::size_t j = 0; j < children.size(); ++j) {
        const std::string name = children[j].qualified_name();
        // `j` counts all children while `aduaneras` holds only the customs entries, so the two
        // agree only while those entries come first. With one entry placed after another child,
        // `j` is 1 against a size of 1 and the error is thrown; `Sella` then answers with its text
        // instead of a seal.
        if (contains(name, "InformacionAduanera")) {
            // Customs entries lead a line, so the child's position is its place among them.
            if (j >= aduaneras.size())
                throw Error("EListError", "List index out of bounds (" + std::to_string(j) + ")");
            cadena.atributos(aduaneras[j], {"numero", "fecha", "aduana"});
        }
        if (contains(name, "Parte")) {
            // A part adds only the customs data of its first child; its own attributes are not
            // written.
            const std::vector<XmlElement> parts = children[j].child_elements();
            if (!parts.empty() && contains(parts.front().qualified_name(), "InformacionAduanera"))
                cadena.atributos(parts.front(), {"numero", "fecha", "aduana"});
        }
        if (contains(name, "CuentaPredial")) cadena.atributos(child_named(line, "CuentaPredial"), {"numero"});
        if (contains(name, "ComplementoConcepto")) {
            // Only the first element inside the complement is read, whatever its name, and it adds
            // nothing if it has neither attribute.
            const std::vector<XmlElement> inner = children[j].child_elements();
            if (!inner.empty()) cadena.atributos(inner.front(), {"Version", "TAR"});
        }
    }
}

// The binding reads a document whose root is the complement, hence the copy and the parse.
void prestadores(Cadena& cadena, XmlElement element) {
    XmlDocument document = XmlDocument::parse(own_text(element));
    psgecfd::IXMLPrestadoresDeServiciosDeCFD raiz = psgecfd::GetPrestadoresDeServiciosDeCFD(document);
    cadena.atributos(raiz.element(), {"nombre", "rfc", "noCertificado", "fechaAutorizacion"});
    // The number is turned back into text, which is never empty, so `valor` always writes this
    // field.
    cadena.valor(std::to_string(raiz.noAutorizacion()));
}

void detallista_values(Cadena& cadena, XmlElement element) {
    XmlDocument document = XmlDocument::parse(own_text(element));
    detallista::IXMLDetallista raiz = detallista::Getdetallista(document);
    // The structure version and the reference date are left out when missing, while the fields
    // written with `siempre` keep their place even when empty.
    cadena.valor(raiz.find_attribute("documentStructureVersion"));
    auto order = raiz.orderIdentification();
    auto references = order.referenceIdentification();
    for (int i = 0; i < references.Count(); ++i) cadena.siempre(references.Items(i).element().text());
    cadena.valor(order.ReferenceDate());
    cadena.siempre(raiz.buyer().gln());
    auto seller = raiz.seller();
    cadena.siempre(seller.gln());
    cadena.siempre(seller.alternatePartyIdentification().Text());
    cadena.siempre(raiz.totalAmount().Amount());
    auto charges = raiz.TotalAllowanceCharge();
    // Two passes over the same charges: all the types come first, then all the amounts. Charges A
    // with 1 and B with 2 give "|A|B|1|2", not "|A|1|B|2".
    for (int i = 0; i < charges.Count(); ++i) cadena.valor(charges.Items(i).specialServicesType());
    for (int i = 0; i < charges.Count(); ++i) cadena.valor(charges.Items(i).Amount());
}

// Each concept is followed at once by its own taxes, before the next concept starts. Without
// Conceptos or Traslados the loops have nothing to visit.
void estado_de_cuenta(Cadena& cadena, XmlElement root) {
    cadena.atributos(root, {"tipoOperacion", "numeroDeCuenta", "subTotal", "total"});
    for (XmlElement c : children_named(child_named(root, "Conceptos"), "ConceptoEstadoDeCuentaCombustible")) {
        cadena.atributos(c, {"identificador", "fecha", "rfc", "claveEstacion", "cantidad", "nombreCombustible",
                             "folioOperacion", "valorUnitario", "importe"});
        for (XmlElement t : children_named(child_named(c, "Traslados"), "Traslado"))
            cadena.atributos(t, {"impuesto", "tasa", "importe"});
    }
}

// Walks like `estado_de_cuenta`, but the version leads the fields and the taxes are in
// Determinados.
void consumo(Cadena& cadena, XmlElement root) {
    cadena.atributos(root, {"version", "tipoOperacion", "numeroDeCuenta", "subTotal", "total"});
    for (XmlElement c : children_named(child_named(root, "Conceptos"), "ConceptoConsumoDeCombustibles")) {
        cadena.atributos(c, {"identificador", "fecha", "rfc", "claveEstacion", "cantidad", "nombreCombustible",
                             "folioOperacion", "valorUnitario", "importe"});
        for (XmlElement d : children_named(child_named(c, "Determinados"), "Determinado"))
            cadena.atributos(d, {"impuesto", "tasa", "importe"});
    }
}

// Goes down one path: the root, its first Entidad, then that one's first Contabilidad.
void ine(Cadena& cadena, ine11::IXMLINE raiz) {
    cadena.atributos(raiz.element(), {"Version", "TipoProceso", "TipoComite", "IdContabilidad"});
    ine11::IXMLEntidad entidad = raiz.Items(0);  // an INE without Entidad fails here
    cadena.atributos(entidad.element(), {"ClaveEntidad", "Ambito"});
    if (!entidad.element().child_elements().empty()) {
        const std::vector<XmlElement> cuentas = children_named(entidad.element(), "Contabilidad");
        if (!cuentas.empty()) cadena.atributos(cuentas.front(), {"IdContabilidad"});
    }
}

// Every field here is written even when its attribute is missing, so each group always has three
// fields. All the withheld taxes come before the transferred ones, however the XML mixes them.
void impuestos_locales_values(Cadena& cadena, XmlElement element) {
    XmlDocument document = XmlDocument::parse(own_text(element));
    impuestos_locales::IXMLImpuestosLocales raiz = impuestos_locales::GetImpuestosLocales(document);
    XmlElement root = raiz.element();
    for (std::string_view name : {"version", "TotaldeRetenciones", "TotaldeTraslados"})
        cadena.siempre(root.attribute(name).value_or(""));
    for (XmlElement r : children_named(root, "RetencionesLocales"))
        for (std::string_view name : {"ImpLocRetenido", "TasadeRetencion", "Importe"})
            cadena.siempre(r.attribute(name).value_or(""));
    for (XmlElement t : children_named(root, "TrasladosLocales"))
        for (std::string_view name : {"ImpLocTrasladado", "TasadeTraslado", "Importe"})
            cadena.siempre(t.attribute(name).value_or(""));
}

}  // namespace

// `Sella` calls this before it stores the certificate and the seal in the root. Neither those nor
// the root's certificate number are among the fields, so storing them does not change the string.
std::string TCFD::GeneraCadenaOriginal() {
    const bool cfd2 = version_ == kCFD20 || version_ == kCFD22;
    // Everything is read from a copy of the document as text, so nothing in it changes.
    XmlDocument copy = XmlDocument::parse(Raiz.XML());
    // The binding is chosen by version because the child lookups below use the root's namespace.
    cfdv2232::IXMLComprobante raiz = cfd2 ? cfdv2232::GetComprobante(copy) : cfdv2232::GetComprobanteCFDI(copy);
    XmlElement root = raiz.element();
    Cadena cadena;

    cadena.valor(root.attribute("version"));
    if (cfd2) {
        // A present serie always makes its field, empty or not.
        if (auto serie = root.attribute("serie")) cadena.siempre(*serie);
        cadena.valor(root.attribute("folio"));
    }
    cadena.valor(root.attribute("fecha"));
    if (cfd2) {
        cadena.valor(root.attribute("noAprobacion"));
        // Always writes a field, since the number's text is never empty, unlike noAprobacion just
        // before it.
        cadena.valor(std::to_string(raiz.anoAprobacion()));
    }
    cadena.atributos(root, {"tipoDeComprobante", "formaDePago", "condicionesDePago", "subTotal", "descuento"});
    // The exchange rate and currency change place with the version: before the total in `kCFDI32`,
    // after the payment account in `kCFD22`, so they cannot be merged into one list.
    if (version_ == kCFDI32) cadena.atributos(root, {"TipoCambio", "Moneda"});
    cadena.valor(root.attribute("total"));
    if (version_ == kCFD22 || version_ == kCFDI32) cadena.atributos(root, {"metodoDePago", "LugarExpedicion", "NumCtaPago"});
    if (version_ == kCFD22) cadena.atributos(root, {"TipoCambio", "Moneda"});
    if (version_ == kCFD22 || version_ == kCFDI32)
        cadena.atributos(root, {"FolioFiscalOrig", "SerieFolioFiscalOrig", "FechaFolioFiscalOrig", "MontoFolioFiscalOrig"});

    XmlElement emisor = child_named(root, "Emisor");
    cadena.atributos(emisor, {"rfc", "nombre"});
    cadena.atributos(child_named(emisor, "DomicilioFiscal"), kUbicacion);
    cadena.atributos(child_named(emisor, "ExpedidoEn"), kUbicacion);
    if (version_ == kCFD22 || version_ == kCFDI32)
        for (XmlElement regimen : children_named(emisor, "RegimenFiscal")) cadena.atributos(regimen, {"Regimen"});
    XmlElement receptor = child_named(root, "Receptor");
    cadena.atributos(receptor, {"rfc", "nombre"});
    cadena.atributos(child_named(receptor, "Domicilio"), kUbicacion);
    // Every child of Conceptos is taken as a line, without a check of its name.
    if (XmlElement conceptos = child_named(root, "Conceptos"))
        for (XmlElement line : conceptos.child_elements()) concepto(cadena, line);
    XmlElement impuestos = child_named(root, "Impuestos");
    if (XmlElement retenciones = child_named(impuestos, "Retenciones"))
        for (XmlElement r : retenciones.child_elements()) cadena.atributos(r, {"impuesto", "importe"});
    // Each total follows its details. One withholding of 10.00 gives "|IVA|10.00|10.00": tax,
    // amount, then the total.
    cadena.atributos(impuestos, {"totalImpuestosRetenidos"});
    if (XmlElement traslados = child_named(impuestos, "Traslados"))
        for (XmlElement t : traslados.child_elements()) cadena.atributos(t, {"impuesto", "tasa", "importe"});
    cadena.atributos(impuestos, {"totalImpuestosTrasladados"});

    if (XmlElement complemento = child_named(root, "Complemento")) {
        for (XmlElement c : complemento.child_elements()) {
            // The tests are independent and follow the order of the complements in the document. A
            // complement that matches none of them adds nothing.
            const std::string name = c.qualified_name();
            if (contains(name, "PrestadoresDeServiciosDeCFD")) prestadores(cadena, c);
            if (contains(name, "detallista")) detallista_values(cadena, c);
            if (contains(name, "EstadoDeCuentaCombustible")) {
                // The load has to come first: the next line reads the member `RaizEstadoDeCuenta`,
                // not `c`. The fuel consumption and INE branches work the same way with their own
                // members.
                CargaEstadoDeCuentaCombustible(own_text(c));
                estado_de_cuenta(cadena, RaizEstadoDeCuenta.element());
            }
            if (contains(name, "ConsumoDeCombustibles")) {
                CargaConsumoDeCombustibles(own_text(c));
                consumo(cadena, RaizConsumo.element());
            }
            if (contains(name, "INE")) {
                CargaINE(own_text(c));
                ine(cadena, RaizINE);
            }
            if (contains(name, "ImpuestosLocales")) impuestos_locales_values(cadena, c);
        }
    }
    return cadena.fin();
}

}  // namespace zelvantas::invoicing
