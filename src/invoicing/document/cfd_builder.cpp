/*
 * Builds the XML document of an invoice. The constructor takes a row of the version table, writes
 * an empty root as text and parses it, so that Raiz can be filled through its binding. Complements
 * are parsed as documents of their own, kept in complementos_ and filled through their own
 * bindings. An Agrega call then declares the complement on the target's root and puts its element
 * into the target, so the complement has to be created or loaded before that call.
 */
#include "invoicing/document/cfd_builder.hpp"

#include <libxml/tree.h>

#include <array>

#include "invoicing/document/bindings/namespaces.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::invoicing {
namespace {

constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";

struct VersionInfo {
    const char* root;  // the root element as created, with its namespace declarations
    const char* namespace_uri;
    const char* schema_location;
    const char* version;
};

// Indexed by the version code, so the rows must keep the order of kCFD20, kCFDI30, kCFD22 and
// kCFDI32: code 2 reads the row of "2.2". The root texts are left open at the end because the
// constructor appends further attributes and the closing.
constexpr std::array<VersionInfo, 4> kVersions{{
    {"<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"", "http://www.sat.gob.mx/cfd/2",
     "http://www.sat.gob.mx/sitio_internet/cfd/2/cfdv2.xsd", "2.0"},
    {"<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" xmlns=\"http://www.sat.gob.mx/cfd/3\"",
     "http://www.sat.gob.mx/cfd/3", "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv3.xsd", "3.0"},
    {"<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"", "http://www.sat.gob.mx/cfd/2",
     "http://www.sat.gob.mx/sitio_internet/cfd/2/cfdv22.xsd", "2.2"},
    {"<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\"", "http://www.sat.gob.mx/cfd/3",
     "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv32.xsd", "3.2"},
}};

// A complement the builder writes: prefix, namespace, schema location and root element.
struct ComplementInfo {
    std::string_view prefix;
    std::string_view namespace_uri;
    std::string_view schema_location;
    std::string_view root;
};

const ComplementInfo kINE{"ine", namespaces::ine, "http://www.sat.gob.mx/sitio_internet/cfd/ine/ine11.xsd", "INE"};
const ComplementInfo kConsumo{
    "consumodecombustibles", namespaces::consumodecombustibles,
    "http://www.sat.gob.mx/sitio_internet/cfd/consumodecombustibles/consumodecombustibles.xsd",
    "ConsumoDeCombustibles"};
const ComplementInfo kAcreditamiento{"aieps", namespaces::acreditamiento,
                                     "http://www.sat.gob.mx/sitio_internet/cfd/acreditamiento/AcreditamientoIEPS10.xsd",
                                     "acreditamientoIEPS"};
const ComplementInfo kEstadoDeCuenta{"ecc", namespaces::ecc, "http://www.sat.gob.mx/sitio_internet/cfd/ecc/ecc.xsd",
                                     "EstadoDeCuentaCombustible"};

// The empty root of a complement, its prefix declared on itself.
std::string complement_template(const ComplementInfo& c) {
    // The prefix is declared here as well as on the Comprobante, because this text is parsed as a
    // document on its own before it is attached anywhere.
    return "<" + std::string(c.prefix) + ":" + std::string(c.root) + " xmlns:" + std::string(c.prefix) + "=\"" +
           std::string(c.namespace_uri) + "\"/>";
}

// Adds the complement's schema location to the root's list and declares its prefix there.
void declare_on(cfdv2232::IXMLComprobante& raiz, const ComplementInfo& complement) {
    XmlElement root = raiz.element();
    // A root without the attribute counts as an empty list. The namespace and its location are
    // appended as a pair after a blank, so the pairs already there stay in front.
    const std::string locations = root.attribute("xsi:schemaLocation").value_or("");
    root.set_attribute("xsi:schemaLocation", locations + " " + std::string(complement.namespace_uri) + " " +
                                                 std::string(complement.schema_location));
    root.declare_namespace(complement.prefix, complement.namespace_uri);
}

// Appends `element` to `holder`: moved from its own document, or copied when it already is in the
// holder's document (a complement attached a second time).
void attach(XmlElement holder, XmlElement element) {
    // A binding that no Nuevo or Carga call has filled gives an empty element; it is stopped here,
    // before node() is read below.
    if (!element) throw Error("EInvalidPointer", "No complement was made to attach");
    if (element.node()->doc == holder.node()->doc) {
        // The element is copied into a temporary document and the copy is moved, so the one
        // attached earlier keeps its place.
        XmlDocument copy = XmlDocument::copy_of(element);
        holder.append_moved(copy.root());
    } else {
        holder.append_moved(element);
    }
}

}  // namespace

// Raiz starts bound to nothing, because documento_ is parsed only in the body and the root cannot
// be bound before that.
TCFD::TCFD(std::uint8_t version, const Clock& clock) : Raiz(XmlElement()), version_(version), clock_(clock) {
    // Codes 0 to 3 pass and 4 throws, so the table is not read past its end.
    if (version >= kVersions.size())
        throw Error("EConvertError", "Unknown document version code " + std::to_string(version));
    const VersionInfo& v = kVersions[version];
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + v.root + " xmlns:xsi=\"" +
                             std::string(kXsi) + "\" xsi:schemaLocation=\"" + v.namespace_uri + " " +
                             v.schema_location + "\" version=\"" + v.version + "\"/>";
    documento_ = XmlDocument::parse(text);
    // The 2.0 and 2.2 roots have no prefix, while 3.0 and 3.2 use cfdi, so each pair is bound by
    // its own function.
    Raiz = version == kCFD20 || version == kCFD22 ? cfdv2232::GetComprobante(documento_)
                                                  : cfdv2232::GetComprobanteCFDI(documento_);
}

// The new document goes to the end of complementos_, where the Carga methods find it with back().
// Earlier documents stay, even when the same kind of complement is loaded again.
XmlElement TCFD::carga(std::string_view xml) {
    complementos_.push_back(XmlDocument::parse(xml));
    return complementos_.back().root();
}

// Binds through the document stored last, so carga must come first. RaizINE then points to the new
// root and no longer to that of an earlier complement.
void TCFD::CargaINE(std::string_view xml) {
    carga(xml);
    RaizINE = ine11::GetINE(complementos_.back());
}

void TCFD::CargaConsumoDeCombustibles(std::string_view xml) {
    carga(xml);
    RaizConsumo = consumo_combustibles::GetConsumoDeCombustibles(complementos_.back());
}

void TCFD::CargaAcreditamientoIEPS(std::string_view xml) {
    carga(xml);
    RaizAcreditamiento = acreditamiento_ieps10::GetacreditamientoIEPS(complementos_.back());
}

void TCFD::CargaEstadoDeCuentaCombustible(std::string_view xml) {
    carga(xml);
    RaizEstadoDeCuenta = monedero::GetEstadoDeCuentaCombustible(complementos_.back());
}

// The Nuevo methods share the path of loaded text: for kINE the template is an empty ine:INE
// element that declares the prefix ine.
void TCFD::NuevoINE() { CargaINE(complement_template(kINE)); }
void TCFD::NuevoConsumoDeCombustibles() { CargaConsumoDeCombustibles(complement_template(kConsumo)); }
void TCFD::NuevoAcreditamientoIEPS() { CargaAcreditamientoIEPS(complement_template(kAcreditamiento)); }
void TCFD::NuevoEstadoDeCuentaCombustible() { CargaEstadoDeCuentaCombustible(complement_template(kEstadoDeCuenta)); }

// The target may be this same builder. After the first call RaizINE's element lies in the target's
// document, so a second call for that target appends a copy.
void TCFD::AgregaINE(TCFD& target) {
    declare_on(target.Raiz, kINE);
    attach(target.Raiz.Complemento().element(), RaizINE.element());
}

void TCFD::AgregaConsumoDeCombustibles(TCFD& target) {
    declare_on(target.Raiz, kConsumo);
    attach(target.Raiz.Complemento().element(), RaizConsumo.element());
}

void TCFD::AgregaEstadoDeCuentaCombustible(TCFD& target) {
    declare_on(target.Raiz, kEstadoDeCuenta);
    attach(target.Raiz.Complemento().element(), RaizEstadoDeCuenta.element());
}

void TCFD::AgregaAcreditamientoIEPS(TCFD& target) {
    declare_on(target.Raiz, kAcreditamiento);
    // The target's lines must be written before this call, since the complement goes into its
    // first Concepto.
    XmlElement concepto = target.Raiz.Conceptos().Items(0).element();
    attach(concepto.append_child("ComplementoConcepto"), RaizAcreditamiento.element());
}

std::string TCFD::Texto() const {
    return documento_.text(version_ == kCFD20 ? XmlDocument::Layout::indented : XmlDocument::Layout::raw);
}

void TCFD::GuardaArchivo(const std::string& path) const { text_file::write_atomically(path, Texto()); }

}  // namespace zelvantas::invoicing
