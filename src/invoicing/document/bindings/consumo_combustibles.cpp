/*
 * Wraps the root element in a ConsumoDeCombustibles view, adding that root to an empty document
 * and failing with an Error on a different one.
 */
#include "invoicing/document/bindings/consumo_combustibles.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::consumo_combustibles {

IXMLConsumoDeCombustibles GetConsumoDeCombustibles(XmlDocument& document) {
    return IXMLConsumoDeCombustibles(bind_root(document, "ConsumoDeCombustibles", namespaces::consumodecombustibles, "IXMLConsumoDeCombustibles"));
}

}  // namespace zelvantas::invoicing::consumo_combustibles
