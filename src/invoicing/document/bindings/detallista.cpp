/*
 * Gives a typed view of a detallista root, which is created first if the document has no root.
 */
#include "invoicing/document/bindings/detallista.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::detallista {

IXMLDetallista Getdetallista(XmlDocument& document) {
    return IXMLDetallista(bind_root(document, "detallista", namespaces::detallista, "IXMLDetallista"));
}

}  // namespace zelvantas::invoicing::detallista
