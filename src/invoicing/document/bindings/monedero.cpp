/*
 * Turns a document into an EstadoDeCuentaCombustible view of its root; the view holds no data, so
 * edits go straight into the document.
 */
#include "invoicing/document/bindings/monedero.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::monedero {

IXMLEstadoDeCuentaCombustible GetEstadoDeCuentaCombustible(XmlDocument& document) {
    return IXMLEstadoDeCuentaCombustible(bind_root(document, "EstadoDeCuentaCombustible", namespaces::ecc, "IXMLEstadoDeCuentaCombustible"));
}

}  // namespace zelvantas::invoicing::monedero
