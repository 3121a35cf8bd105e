/*
 * Gives typed access to the elements and attributes of an invoice's XML. A caller binds the root
 * with one of the two functions at the end, goes down through the child accessors and lists, and
 * reads or writes attributes by name on the node it reaches. The classes declare no data members
 * of their own: what they share is the document, so a value written through one node is seen by
 * later reads of that element. Values pass as text, apart from two integers. The root's version
 * has to be written before the attributes that depend on it.
 */
#pragma once
// Binding of the invoice document, Comprobante: one set of nodes for CFD 2.0 and 2.2 (namespace
// cfd/2) and CFDI 3.0 and 3.2 (namespace cfd/3). Every writer skips an empty text (the two
// integers skip 0), so the document builder decides which attributes exist by what it fills;
// eight attributes reach only documents whose version is exactly "2.2" or "3.2".
// Children appear in the order of their first access: the builder touches them in schema order.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::cfdv2232 {

// DomicilioFiscal of the issuer.
class IXMLT_UbicacionFiscal : public XmlNode {
public:
    using XmlNode::XmlNode;

    // Readers are not const because a read can change the document: read_text adds a missing
    // attribute as an empty one, as write_gated notes for version. Reading noInterior from an
    // address without it leaves an empty noInterior in the XML, so do not probe a document whose
    // content has to stay as it is.
    std::string calle() { return read_text("calle"); }
    std::string noExterior() { return read_text("noExterior"); }
    std::string noInterior() { return read_text("noInterior"); }
    std::string colonia() { return read_text("colonia"); }
    std::string localidad() { return read_text("localidad"); }
    std::string referencia() { return read_text("referencia"); }
    std::string municipio() { return read_text("municipio"); }
    std::string estado() { return read_text("estado"); }
    std::string pais() { return read_text("pais"); }
    std::string codigoPostal() { return read_text("codigoPostal"); }

    // An empty value leaves the attribute as it was; it does not clear it. After set_calle("Norte
    // 5"), a call of set_calle("") still leaves "Norte 5", so these writers cannot take back a
    // value.
    void set_calle(std::string_view value) { write_text_unless_empty("calle", value); }
    void set_noExterior(std::string_view value) { write_text_unless_empty("noExterior", value); }
    void set_noInterior(std::string_view value) { write_text_unless_empty("noInterior", value); }
    void set_colonia(std::string_view value) { write_text_unless_empty("colonia", value); }
    void set_localidad(std::string_view value) { write_text_unless_empty("localidad", value); }
    void set_referencia(std::string_view value) { write_text_unless_empty("referencia", value); }
    void set_municipio(std::string_view value) { write_text_unless_empty("municipio", value); }
    void set_estado(std::string_view value) { write_text_unless_empty("estado", value); }
    void set_pais(std::string_view value) { write_text_unless_empty("pais", value); }
    void set_codigoPostal(std::string_view value) { write_text_unless_empty("codigoPostal", value); }
};

// ExpedidoEn of the issuer, Domicilio of the receiver.
class IXMLT_Ubicacion : public XmlNode {
public:
    using XmlNode::XmlNode;

    // The same ten attributes as in IXMLT_UbicacionFiscal, but the two types share only XmlNode as
    // base. Code that fills both kinds of address needs a template or two copies, and an attribute
    // added to one type is not gained by the other.
    std::string calle() { return read_text("calle"); }
    std::string noExterior() { return read_text("noExterior"); }
    std::string noInterior() { return read_text("noInterior"); }
    std::string colonia() { return read_text("colonia"); }
    std::string localidad() { return read_text("localidad"); }
    std::string referencia() { return read_text("referencia"); }
    std::string municipio() { return read_text("municipio"); }
    std::string estado() { return read_text("estado"); }
    std::string pais() { return read_text("pais"); }
    std::string codigoPostal() { return read_text("codigoPostal"); }

    void set_calle(std::string_view value) { write_text_unless_empty("calle", value); }
    void set_noExterior(std::string_view value) { write_text_unless_empty("noExterior", value); }
    void set_noInterior(std::string_view value) { write_text_unless_empty("noInterior", value); }
    void set_colonia(std::string_view value) { write_text_unless_empty("colonia", value); }
    void set_localidad(std::string_view value) { write_text_unless_empty("localidad", value); }
    void set_referencia(std::string_view value) { write_text_unless_empty("referencia", value); }
    void set_municipio(std::string_view value) { write_text_unless_empty("municipio", value); }
    void set_estado(std::string_view value) { write_text_unless_empty("estado", value); }
    void set_pais(std::string_view value) { write_text_unless_empty("pais", value); }
    void set_codigoPostal(std::string_view value) { write_text_unless_empty("codigoPostal", value); }
};

// The regime is held in an attribute of the element, not in its text. Regimen starts with a
// capital, unlike rfc and nombre of the issuer around it, and XML names are case-sensitive, so the
// spelling has to stay as it is in both the reader and the writer.
class IXMLRegimenFiscal : public XmlNode {
public:
    using XmlNode::XmlNode;
    // Types used as list items carry their element name here, because a list is given only the
    // item type and the parent element. Types reached through child have no tag: the parent's
    // accessor passes the name. A new item type therefore needs a tag, and a new single child does
    // not.
    static constexpr std::string_view tag = "RegimenFiscal";

    std::string Regimen() { return read_text("Regimen"); }

    void set_Regimen(std::string_view value) { write_text_unless_empty("Regimen", value); }
};

class IXMLEmisor : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string rfc() { return read_text("rfc"); }
    std::string nombre() { return read_text("nombre"); }
    // The first call creates the element, so ask for DomicilioFiscal before ExpedidoEn to keep
    // that order, and leave out the call for an address that the invoice does not have. A call
    // whose result is then not filled still leaves an empty element behind.
    IXMLT_UbicacionFiscal DomicilioFiscal() { return child<IXMLT_UbicacionFiscal>("DomicilioFiscal"); }
    IXMLT_Ubicacion ExpedidoEn() { return child<IXMLT_Ubicacion>("ExpedidoEn"); }
    // No element encloses the regimes: the list works on the Emisor element itself, so its items
    // are siblings of DomicilioFiscal and ExpedidoEn.
    ItemList<IXMLRegimenFiscal> RegimenFiscal() const { return ItemList<IXMLRegimenFiscal>(element()); }

    void set_rfc(std::string_view value) { write_text_unless_empty("rfc", value); }
    void set_nombre(std::string_view value) { write_text_unless_empty("nombre", value); }
};

class IXMLReceptor : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string rfc() { return read_text("rfc"); }
    std::string nombre() { return read_text("nombre"); }
    // The same type as the issuer's ExpedidoEn, so one function can fill both; only the name
    // passed here makes it a Domicilio. Call it only when there is an address to write, since the
    // call alone creates the element.
    IXMLT_Ubicacion Domicilio() { return child<IXMLT_Ubicacion>("Domicilio"); }

    void set_rfc(std::string_view value) { write_text_unless_empty("rfc", value); }
    void set_nombre(std::string_view value) { write_text_unless_empty("nombre", value); }
};

// Customs information of a line or of a part.
class IXMLT_InformacionAduanera : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "InformacionAduanera";

    std::string numero() { return read_text("numero"); }
    std::string fecha() { return read_text("fecha"); }
    std::string aduana() { return read_text("aduana"); }

    void set_numero(std::string_view value) { write_text_unless_empty("numero", value); }
    // The date is plain text here: no form is checked and nothing is converted, so the caller
    // hands it over already in the form the document needs.
    void set_fecha(std::string_view value) { write_text_unless_empty("fecha", value); }
    void set_aduana(std::string_view value) { write_text_unless_empty("aduana", value); }
};

// A line reaches this through child and not through a list, so it has a single one: a second
// number written for the same Concepto replaces the first.
class IXMLCuentaPredial : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string numero() { return read_text("numero"); }

    void set_numero(std::string_view value) { write_text_unless_empty("numero", value); }
};

// Holds complements of a line (elements of other schemas).
class IXMLComplementoConcepto : public XmlNode {
public:
    using XmlNode::XmlNode;

};

// A part of a line; itself the list of its customs information.
class IXMLParte : public CollectionNode<IXMLT_InformacionAduanera> {
public:
    using CollectionNode<IXMLT_InformacionAduanera>::CollectionNode;
    // Names the Parte element itself, for the list in IXMLConcepto. The items inside a part go by
    // the tag of IXMLT_InformacionAduanera, the type given to the base class, so the two names
    // must not be mixed up.
    static constexpr std::string_view tag = "Parte";

    std::string cantidad() { return read_text("cantidad"); }
    std::string unidad() { return read_text("unidad"); }
    std::string noIdentificacion() { return read_text("noIdentificacion"); }
    std::string descripcion() { return read_text("descripcion"); }
    std::string valorUnitario() { return read_text("valorUnitario"); }
    std::string importe() { return read_text("importe"); }

    void set_cantidad(std::string_view value) { write_text_unless_empty("cantidad", value); }
    void set_unidad(std::string_view value) { write_text_unless_empty("unidad", value); }
    void set_noIdentificacion(std::string_view value) { write_text_unless_empty("noIdentificacion", value); }
    void set_descripcion(std::string_view value) { write_text_unless_empty("descripcion", value); }
    // Quantities and amounts are not calculated or rounded here. With cantidad "2" and
    // valorUnitario "10.50", importe stays absent until the caller sets "21.00" itself, and the
    // number of decimals is the one the caller wrote.
    void set_valorUnitario(std::string_view value) { write_text_unless_empty("valorUnitario", value); }
    void set_importe(std::string_view value) { write_text_unless_empty("importe", value); }
};

class IXMLConcepto : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "Concepto";

    std::string cantidad() { return read_text("cantidad"); }
    std::string unidad() { return read_text("unidad"); }
    std::string noIdentificacion() { return read_text("noIdentificacion"); }
    std::string descripcion() { return read_text("descripcion"); }
    std::string valorUnitario() { return read_text("valorUnitario"); }
    std::string importe() { return read_text("importe"); }
    // This list and Parte() are built over the same Concepto element; only the item type, with its
    // tag, tells them apart. Customs information of a part belongs to the IXMLParte node instead,
    // and what is added here applies to the whole line.
    ItemList<IXMLT_InformacionAduanera> InformacionAduanera() const { return ItemList<IXMLT_InformacionAduanera>(element()); }
    IXMLCuentaPredial CuentaPredial() { return child<IXMLCuentaPredial>("CuentaPredial"); }
    // Ask for this only when a complement is going to be put inside: the call creates the element,
    // and without a complement an empty ComplementoConcepto remains in the line.
    IXMLComplementoConcepto ComplementoConcepto() { return child<IXMLComplementoConcepto>("ComplementoConcepto"); }
    ItemList<IXMLParte> Parte() const { return ItemList<IXMLParte>(element()); }

    void set_cantidad(std::string_view value) { write_text_unless_empty("cantidad", value); }
    void set_unidad(std::string_view value) { write_text_unless_empty("unidad", value); }
    void set_noIdentificacion(std::string_view value) { write_text_unless_empty("noIdentificacion", value); }
    void set_descripcion(std::string_view value) { write_text_unless_empty("descripcion", value); }
    void set_valorUnitario(std::string_view value) { write_text_unless_empty("valorUnitario", value); }
    void set_importe(std::string_view value) { write_text_unless_empty("importe", value); }
};

// Here the enclosing element is itself the list, unlike the issuer's regimes, which have no
// element around them. The root's accessor names the enclosing Conceptos, and the tag of
// IXMLConcepto names the items.
class IXMLConceptos : public CollectionNode<IXMLConcepto> {
public:
    using CollectionNode<IXMLConcepto>::CollectionNode;

};

// A withheld tax has no rate, only its name and amount; tasa exists on IXMLTraslado alone. Code
// that handles both kinds of tax cannot treat them as one type.
class IXMLRetencion : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "Retencion";

    std::string impuesto() { return read_text("impuesto"); }
    std::string importe() { return read_text("importe"); }

    void set_impuesto(std::string_view value) { write_text_unless_empty("impuesto", value); }
    void set_importe(std::string_view value) { write_text_unless_empty("importe", value); }
};

class IXMLRetenciones : public CollectionNode<IXMLRetencion> {
public:
    using CollectionNode<IXMLRetencion>::CollectionNode;

};

// The rate is part of the entry, so one tax at two rates takes two items, for example impuesto
// "IVA" with tasa "16.00" and again with tasa "0.00". Nothing here merges or rejects items with
// equal values.
class IXMLTraslado : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "Traslado";

    std::string impuesto() { return read_text("impuesto"); }
    std::string tasa() { return read_text("tasa"); }
    std::string importe() { return read_text("importe"); }

    void set_impuesto(std::string_view value) { write_text_unless_empty("impuesto", value); }
    void set_tasa(std::string_view value) { write_text_unless_empty("tasa", value); }
    void set_importe(std::string_view value) { write_text_unless_empty("importe", value); }
};

class IXMLTraslados : public CollectionNode<IXMLTraslado> {
public:
    using CollectionNode<IXMLTraslado>::CollectionNode;

};

class IXMLImpuestos : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string totalImpuestosRetenidos() { return read_text("totalImpuestosRetenidos"); }
    std::string totalImpuestosTrasladados() { return read_text("totalImpuestosTrasladados"); }
    // Withheld taxes come before transferred ones, so call this before Traslados() when the
    // invoice has both. When it has none, skip the call, or an empty Retenciones is left in the
    // document.
    IXMLRetenciones Retenciones() { return child<IXMLRetenciones>("Retenciones"); }
    IXMLTraslados Traslados() { return child<IXMLTraslados>("Traslados"); }

    // The totals are independent of the items in the two lists: adding a Retencion or a Traslado
    // does not update them. A zero total is written when it comes as "0.00", because that text is
    // not empty; only "" leaves the attribute out.
    void set_totalImpuestosRetenidos(std::string_view value) { write_text_unless_empty("totalImpuestosRetenidos", value); }
    void set_totalImpuestosTrasladados(std::string_view value) { write_text_unless_empty("totalImpuestosTrasladados", value); }
};

// Holds the document's complements (elements of other schemas).
class IXMLComplemento : public XmlNode {
public:
    using XmlNode::XmlNode;

};

// Holds the addenda (elements of other schemas).
class IXMLAddenda : public XmlNode {
public:
    using XmlNode::XmlNode;

};

// The root Comprobante.
class IXMLComprobante : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string version() { return read_text("version"); }
    std::string serie() { return read_text("serie"); }
    std::string folio() { return read_text("folio"); }
    std::string fecha() { return read_text("fecha"); }
    std::string sello() { return read_text("sello"); }
    std::int32_t noAprobacion() { return read_integer("noAprobacion"); }
    std::int32_t anoAprobacion() { return read_integer("anoAprobacion"); }
    std::string formaDePago() { return read_text("formaDePago"); }
    std::string noCertificado() { return read_text("noCertificado"); }
    std::string certificado() { return read_text("certificado"); }
    std::string condicionesDePago() { return read_text("condicionesDePago"); }
    std::string subTotal() { return read_text("subTotal"); }
    std::string descuento() { return read_text("descuento"); }
    std::string motivoDescuento() { return read_text("motivoDescuento"); }
    std::string TipoCambio() { return read_text("TipoCambio"); }
    std::string Moneda() { return read_text("Moneda"); }
    std::string total() { return read_text("total"); }
    std::string tipoDeComprobante() { return read_text("tipoDeComprobante"); }
    std::string metodoDePago() { return read_text("metodoDePago"); }
    std::string LugarExpedicion() { return read_text("LugarExpedicion"); }
    std::string NumCtaPago() { return read_text("NumCtaPago"); }
    std::string FolioFiscalOrig() { return read_text("FolioFiscalOrig"); }
    std::string SerieFolioFiscalOrig() { return read_text("SerieFolioFiscalOrig"); }
    std::string FechaFolioFiscalOrig() { return read_text("FechaFolioFiscalOrig"); }
    std::string MontoFolioFiscalOrig() { return read_text("MontoFolioFiscalOrig"); }
    // The six accessors stand in the order in which the builder has to touch them first. Calling
    // Impuestos() before Conceptos() would put the taxes ahead of the lines. Later calls may come
    // in a different order, since the elements then already have their places.
    IXMLEmisor Emisor() { return child<IXMLEmisor>("Emisor"); }
    IXMLReceptor Receptor() { return child<IXMLReceptor>("Receptor"); }
    IXMLConceptos Conceptos() { return child<IXMLConceptos>("Conceptos"); }
    IXMLImpuestos Impuestos() { return child<IXMLImpuestos>("Impuestos"); }
    IXMLComplemento Complemento() { return child<IXMLComplemento>("Complemento"); }
    IXMLAddenda Addenda() { return child<IXMLAddenda>("Addenda"); }

    // Set this before the eight attributes written through write_gated, which look at the version
    // at the moment of their own call. A set_Moneda("MXN") made before set_version("3.2") is
    // dropped without an error, and setting the version afterwards does not bring it back.
    void set_version(std::string_view value) { write_text_unless_empty("version", value); }
    void set_serie(std::string_view value) { write_text_unless_empty("serie", value); }
    void set_folio(std::string_view value) { write_text_unless_empty("folio", value); }
    void set_fecha(std::string_view value) { write_text_unless_empty("fecha", value); }
    void set_sello(std::string_view value) { write_text_unless_empty("sello", value); }
    // Only 0 is left out; a negative number would be written. As with empty texts, a 0 does not
    // remove a number written earlier.
    void set_noAprobacion(std::int32_t value) { write_integer_unless_zero("noAprobacion", value); }
    void set_anoAprobacion(std::int32_t value) { write_integer_unless_zero("anoAprobacion", value); }
    void set_formaDePago(std::string_view value) { write_text_unless_empty("formaDePago", value); }
    void set_noCertificado(std::string_view value) { write_text_unless_empty("noCertificado", value); }
    void set_certificado(std::string_view value) { write_text_unless_empty("certificado", value); }
    void set_condicionesDePago(std::string_view value) { write_text_unless_empty("condicionesDePago", value); }
    void set_subTotal(std::string_view value) { write_text_unless_empty("subTotal", value); }
    void set_descuento(std::string_view value) { write_text_unless_empty("descuento", value); }
    void set_motivoDescuento(std::string_view value) { write_text_unless_empty("motivoDescuento", value); }
    // On a version "3.0" document this does nothing and reports nothing, so a caller cannot tell
    // from the call whether the value was kept. The matching readers have no such gate: reading
    // TipoCambio there adds the attribute, empty.
    void set_TipoCambio(std::string_view value) { write_gated("TipoCambio", value); }
    void set_Moneda(std::string_view value) { write_gated("Moneda", value); }
    void set_total(std::string_view value) { write_text_unless_empty("total", value); }
    void set_tipoDeComprobante(std::string_view value) { write_text_unless_empty("tipoDeComprobante", value); }
    void set_metodoDePago(std::string_view value) { write_text_unless_empty("metodoDePago", value); }
    void set_LugarExpedicion(std::string_view value) { write_gated("LugarExpedicion", value); }
    void set_NumCtaPago(std::string_view value) { write_gated("NumCtaPago", value); }
    void set_FolioFiscalOrig(std::string_view value) { write_gated("FolioFiscalOrig", value); }
    void set_SerieFolioFiscalOrig(std::string_view value) { write_gated("SerieFolioFiscalOrig", value); }
    void set_FechaFolioFiscalOrig(std::string_view value) { write_gated("FechaFolioFiscalOrig", value); }
    void set_MontoFolioFiscalOrig(std::string_view value) { write_gated("MontoFolioFiscalOrig", value); }

private:
    // Attributes that only documents of version 2.2 and 3.2 carry. The version is read through
    // its reader (so a document without one gains an empty version attribute).
    void write_gated(std::string_view name, std::string_view value) {
        // This test comes before the version is read, so an empty value leaves the document
        // untouched, without even the empty version attribute that the read below can add.
        if (value.empty()) return;
        // The versions are compared as text, so "3.20" would not pass for "3.2"; a later version
        // needs its own comparison here. The plain write_text is enough, because empty values have
        // already returned.
        if (version() == "2.2" || version() == "3.2") write_text(name, value);
    }
};

// Bind the root Comprobante of a CFD 2.x document (GetComprobante) or of a CFDI 3.x document
// (GetComprobanteCFDI); a document without a root gets one.
IXMLComprobante GetComprobante(XmlDocument& document);
// Both functions return the same class, so the type does not show which namespace a document uses;
// the caller has to pick the function that matches the version it writes. The gate in write_gated
// looks only at the version attribute, not at the namespace: a cfd/2 document marked "3.2" would
// pass it too.
IXMLComprobante GetComprobanteCFDI(XmlDocument& document);

}  // namespace zelvantas::invoicing::cfdv2232
