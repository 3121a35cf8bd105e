/*
 * Wraps the provider's complement as one flat node: every value is an attribute of the root, with
 * no children or lists bound. GetPrestadoresDeServiciosDeCFD yields the wrapper from a document,
 * and its methods then read or write by attribute name.
 */
#pragma once
// Complement of the certification service provider (PrestadoresDeServiciosDeCFD), read for the
// original string. Its root binds in any namespace.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::psgecfd {

class IXMLPrestadoresDeServiciosDeCFD : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string nombre() { return read_text("nombre"); }
    std::string rfc() { return read_text("rfc"); }
    // Kept as text, so leading zeros survive: "00012" stays five characters.
    std::string noCertificado() { return read_text("noCertificado"); }
    std::string fechaAutorizacion() { return read_text("fechaAutorizacion"); }
    // Exchanged as a 32-bit integer, unlike noCertificado, so it carries no leading zeros and
    // cannot exceed 2147483647.
    std::int32_t noAutorizacion() { return read_integer("noAutorizacion"); }
    std::string selloDelPSGECFD() { return read_text("selloDelPSGECFD"); }

    void set_nombre(std::string_view value) { write_text("nombre", value); }
    void set_rfc(std::string_view value) { write_text("rfc", value); }
    void set_noCertificado(std::string_view value) { write_text("noCertificado", value); }
    void set_fechaAutorizacion(std::string_view value) { write_text("fechaAutorizacion", value); }
    void set_noAutorizacion(std::int32_t value) { write_integer("noAutorizacion", value); }
    void set_selloDelPSGECFD(std::string_view value) { write_text("selloDelPSGECFD", value); }
};

IXMLPrestadoresDeServiciosDeCFD GetPrestadoresDeServiciosDeCFD(XmlDocument& document);

}  // namespace zelvantas::invoicing::psgecfd
