/*
 * Gives typed access to a fuel consumption complement held in an XML document: each object wraps a
 * node, and its methods read or write that node's attributes by name. GetConsumoDeCombustibles
 * yields the root, Conceptos leads from there to the list of operations, and Determinados leads
 * from an operation to its list of taxes. The classes add no per-object data, so values live in
 * the wrapped nodes. Totals and amounts are independent attributes that no method here derives
 * from one another.
 */
#pragma once
// ConsumoDeCombustibles complement 1.0 (namespace consumodecombustibles). Every attribute is
// text formatted by the caller; every writer writes what it is given.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::consumo_combustibles {

class IXMLDeterminado : public XmlNode {
public:
    using XmlNode::XmlNode;
    // CollectionNode is given only the item type, so the element name has to come from this tag;
    // the list types, reached by a name passed to child, declare none.
    static constexpr std::string_view tag = "Determinado";

    std::string impuesto() { return read_text("impuesto"); }
    std::string tasa() { return read_text("tasa"); }
    std::string importe() { return read_text("importe"); }

    void set_impuesto(std::string_view value) { write_text("impuesto", value); }
    void set_tasa(std::string_view value) { write_text("tasa", value); }
    void set_importe(std::string_view value) { write_text("importe", value); }
};

class IXMLDeterminados : public CollectionNode<IXMLDeterminado> {
public:
    using CollectionNode<IXMLDeterminado>::CollectionNode;

};

class IXMLConceptoConsumoDeCombustibles : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "ConceptoConsumoDeCombustibles";

    std::string identificador() { return read_text("identificador"); }
    std::string fecha() { return read_text("fecha"); }
    std::string rfc() { return read_text("rfc"); }
    std::string claveEstacion() { return read_text("claveEstacion"); }
    std::string cantidad() { return read_text("cantidad"); }
    std::string nombreCombustible() { return read_text("nombreCombustible"); }
    std::string folioOperacion() { return read_text("folioOperacion"); }
    std::string valorUnitario() { return read_text("valorUnitario"); }
    std::string importe() { return read_text("importe"); }
    // The Determinado entries sit one level down, inside a Determinados wrapper element, so they
    // are reached through this list and not from the concept directly.
    IXMLDeterminados Determinados() { return child<IXMLDeterminados>("Determinados"); }

    void set_identificador(std::string_view value) { write_text("identificador", value); }
    void set_fecha(std::string_view value) { write_text("fecha", value); }
    void set_rfc(std::string_view value) { write_text("rfc", value); }
    void set_claveEstacion(std::string_view value) { write_text("claveEstacion", value); }
    void set_cantidad(std::string_view value) { write_text("cantidad", value); }
    void set_nombreCombustible(std::string_view value) { write_text("nombreCombustible", value); }
    void set_folioOperacion(std::string_view value) { write_text("folioOperacion", value); }
    void set_valorUnitario(std::string_view value) { write_text("valorUnitario", value); }
    // Not computed from the other attributes: with cantidad "2" and valorUnitario "10.00" the
    // caller must still pass "20.00" here.
    void set_importe(std::string_view value) { write_text("importe", value); }
};

class IXMLConceptos : public CollectionNode<IXMLConceptoConsumoDeCombustibles> {
public:
    using CollectionNode<IXMLConceptoConsumoDeCombustibles>::CollectionNode;

};

class IXMLConsumoDeCombustibles : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string version() { return read_text("version"); }
    std::string tipoOperacion() { return read_text("tipoOperacion"); }
    std::string numeroDeCuenta() { return read_text("numeroDeCuenta"); }
    std::string subTotal() { return read_text("subTotal"); }
    std::string total() { return read_text("total"); }
    // Same wrapper pattern as Determinados: the returned list stands for the Conceptos element,
    // and its items are the ConceptoConsumoDeCombustibles elements inside.
    IXMLConceptos Conceptos() { return child<IXMLConceptos>("Conceptos"); }

    void set_version(std::string_view value) { write_text("version", value); }
    void set_tipoOperacion(std::string_view value) { write_text("tipoOperacion", value); }
    void set_numeroDeCuenta(std::string_view value) { write_text("numeroDeCuenta", value); }
    void set_subTotal(std::string_view value) { write_text("subTotal", value); }
    // Adding or changing a concept does not touch subTotal or total; the caller sets both again.
    void set_total(std::string_view value) { write_text("total", value); }
};

IXMLConsumoDeCombustibles GetConsumoDeCombustibles(XmlDocument& document);

}  // namespace zelvantas::invoicing::consumo_combustibles
