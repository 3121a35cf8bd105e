/*
 * Offers one Comprobante view over two namespaces; the caller must pick the function that fits the
 * document, since bind_root throws when the root's namespace differs.
 */
#include "invoicing/document/bindings/cfdv2232.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::cfdv2232 {

IXMLComprobante GetComprobante(XmlDocument& document) {
    return IXMLComprobante(bind_root(document, "Comprobante", namespaces::cfd2, "IXMLComprobante"));
}

IXMLComprobante GetComprobanteCFDI(XmlDocument& document) {
    return IXMLComprobante(bind_root(document, "Comprobante", namespaces::cfdi3, "IXMLComprobante"));
}

}  // namespace zelvantas::invoicing::cfdv2232
