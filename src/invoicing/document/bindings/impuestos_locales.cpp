/*
 * Opens a document as ImpuestosLocales: an empty one gains that root, and a root of another name
 * is refused.
 */
#include "invoicing/document/bindings/impuestos_locales.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::impuestos_locales {

IXMLImpuestosLocales GetImpuestosLocales(XmlDocument& document) {
    return IXMLImpuestosLocales(bind_root(document, "ImpuestosLocales", "", "IXMLImpuestosLocales"));
}

}  // namespace zelvantas::invoicing::impuestos_locales
