/*
 * Builds and reads the INE complement as three nested levels: the root is a list of Entidad, and
 * each Entidad is a list of Contabilidad. GetINE yields the root, and the attributes of each level
 * are reached through the same object that serves as the list.
 */
#pragma once
// INE complement 1.1 (namespace ine): written by the document builder. Every writer writes
// what it is given, empty text and 0 included.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::ine11 {

class IXMLContabilidad : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "Contabilidad";

    std::int32_t IdContabilidad() { return read_integer("IdContabilidad"); }

    void set_IdContabilidad(std::int32_t value) { write_integer("IdContabilidad", value); }
};

// Plays two parts: it is an item of the root's list, hence the tag, and the list of its own
// Contabilidad entries.
class IXMLEntidad : public CollectionNode<IXMLContabilidad> {
public:
    using CollectionNode<IXMLContabilidad>::CollectionNode;
    static constexpr std::string_view tag = "Entidad";

    std::string ClaveEntidad() { return read_text("ClaveEntidad"); }
    std::string Ambito() { return read_text("Ambito"); }

    void set_ClaveEntidad(std::string_view value) { write_text("ClaveEntidad", value); }
    void set_Ambito(std::string_view value) { write_text("Ambito", value); }
};

// The root INE; itself the list of its Entidad elements.
class IXMLINE : public CollectionNode<IXMLEntidad> {
public:
    using CollectionNode<IXMLEntidad>::CollectionNode;

    std::string Version() { return read_text("Version"); }
    std::string TipoProceso() { return read_text("TipoProceso"); }
    std::string TipoComite() { return read_text("TipoComite"); }
    // An attribute of the root, separate from the IdContabilidad of the entries below each
    // Entidad; setting one does not set the other.
    std::int32_t IdContabilidad() { return read_integer("IdContabilidad"); }

    void set_Version(std::string_view value) { write_text("Version", value); }
    void set_TipoProceso(std::string_view value) { write_text("TipoProceso", value); }
    void set_TipoComite(std::string_view value) { write_text("TipoComite", value); }
    void set_IdContabilidad(std::int32_t value) { write_integer("IdContabilidad", value); }
};

IXMLINE GetINE(XmlDocument& document);

}  // namespace zelvantas::invoicing::ine11
