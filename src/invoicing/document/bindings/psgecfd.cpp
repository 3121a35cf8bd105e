/*
 * Checks or creates the PrestadoresDeServiciosDeCFD root and returns a view on it, which stays
 * usable only while the document lives.
 */
#include "invoicing/document/bindings/psgecfd.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::psgecfd {

IXMLPrestadoresDeServiciosDeCFD GetPrestadoresDeServiciosDeCFD(XmlDocument& document) {
    return IXMLPrestadoresDeServiciosDeCFD(bind_root(document, "PrestadoresDeServiciosDeCFD", "", "IXMLPrestadoresDeServiciosDeCFD"));
}

}  // namespace zelvantas::invoicing::psgecfd
