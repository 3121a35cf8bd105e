/*
 * Binds the complement's root element by name and wraps the result in its typed class for
 * attribute access.
 */
#include "invoicing/bindings/psgecfd.hpp"

#include "invoicing/bindings/namespaces.hpp"

namespace zelvantas::invoicing::psgecfd {

IXMLPrestadoresDeServiciosDeCFD GetPrestadoresDeServiciosDeCFD(XmlDocument& document) {
    return IXMLPrestadoresDeServiciosDeCFD(bind_root(document, "PrestadoresDeServiciosDeCFD", "", "IXMLPrestadoresDeServiciosDeCFD"));
}

}  // namespace zelvantas::invoicing::psgecfd
