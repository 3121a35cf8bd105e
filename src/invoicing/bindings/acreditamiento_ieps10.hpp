#pragma once
// acreditamientoIEPS complement 1.0 (namespace acreditamiento), carried in the ComplementoConcepto
// of a line. Every writer writes what it is given.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::acreditamiento_ieps10 {

class IXMLAcreditamientoIEPS : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string Version() { return read_text("Version"); }
    std::string TAR() { return read_text("TAR"); }

    void set_Version(std::string_view value) { write_text("Version", value); }
    void set_TAR(std::string_view value) { write_text("TAR", value); }
};

IXMLAcreditamientoIEPS GetacreditamientoIEPS(XmlDocument& document);

}  // namespace zelvantas::invoicing::acreditamiento_ieps10
