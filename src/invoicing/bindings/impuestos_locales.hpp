/*
 * Exposes local taxes as typed wrappers over XML nodes: the root holds a version and two totals as
 * attributes, and the withheld and transferred taxes as repeated child elements.
 * GetImpuestosLocales yields the root, whose two list methods lead to the entries. The totals are
 * never computed from the entries, so callers keep both in step.
 */
#pragma once
// Local taxes complement (ImpuestosLocales), read for the original string. Its root binds in
// any namespace; the children are looked for in the root's own. The two totals skip empty text.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::impuestos_locales {

class IXMLRetencionesLocales : public XmlNode {
public:
    using XmlNode::XmlNode;
    // Names the repeated element for ItemList, which is given only the parent.
    static constexpr std::string_view tag = "RetencionesLocales";

    std::string ImpLocRetenido() { return read_text("ImpLocRetenido"); }
    std::string TasadeRetencion() { return read_text("TasadeRetencion"); }
    std::string Importe() { return read_text("Importe"); }

    void set_ImpLocRetenido(std::string_view value) { write_text("ImpLocRetenido", value); }
    void set_TasadeRetencion(std::string_view value) { write_text("TasadeRetencion", value); }
    void set_Importe(std::string_view value) { write_text("Importe", value); }
};

class IXMLTrasladosLocales : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "TrasladosLocales";

    std::string ImpLocTrasladado() { return read_text("ImpLocTrasladado"); }
    std::string TasadeTraslado() { return read_text("TasadeTraslado"); }
    std::string Importe() { return read_text("Importe"); }

    void set_ImpLocTrasladado(std::string_view value) { write_text("ImpLocTrasladado", value); }
    void set_TasadeTraslado(std::string_view value) { write_text("TasadeTraslado", value); }
    void set_Importe(std::string_view value) { write_text("Importe", value); }
};

class IXMLImpuestosLocales : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string version() { return read_text("version"); }
    std::string TotaldeRetenciones() { return read_text("TotaldeRetenciones"); }
    std::string TotaldeTraslados() { return read_text("TotaldeTraslados"); }
    // Both lists are built over the root element itself, so withheld and transferred entries may
    // be its direct children side by side; the item type's tag selects which ones belong to each
    // list.
    ItemList<IXMLRetencionesLocales> RetencionesLocales() const { return ItemList<IXMLRetencionesLocales>(element()); }
    ItemList<IXMLTrasladosLocales> TrasladosLocales() const { return ItemList<IXMLTrasladosLocales>(element()); }

    void set_version(std::string_view value) { write_text("version", value); }
    // Passing "" writes nothing here, whereas "0.00" is written like any other text. A zero total
    // therefore has to be spelled out if it must appear.
    void set_TotaldeRetenciones(std::string_view value) { write_text_unless_empty("TotaldeRetenciones", value); }
    void set_TotaldeTraslados(std::string_view value) { write_text_unless_empty("TotaldeTraslados", value); }
};

IXMLImpuestosLocales GetImpuestosLocales(XmlDocument& document);

}  // namespace zelvantas::invoicing::impuestos_locales
