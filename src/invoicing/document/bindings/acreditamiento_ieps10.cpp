/*
 * Binds a document's root as acreditamientoIEPS through bind_root, which creates the element in an
 * empty document and throws on a mismatched root.
 */
#include "invoicing/document/bindings/acreditamiento_ieps10.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::acreditamiento_ieps10 {

IXMLAcreditamientoIEPS GetacreditamientoIEPS(XmlDocument& document) {
    return IXMLAcreditamientoIEPS(bind_root(document, "acreditamientoIEPS", namespaces::acreditamiento, "IXMLAcreditamientoIEPS"));
}

}  // namespace zelvantas::invoicing::acreditamiento_ieps10
