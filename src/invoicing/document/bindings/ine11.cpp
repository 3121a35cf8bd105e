/*
 * Views the root as INE, creating it when absent and throwing when it differs.
 */
#include "invoicing/document/bindings/ine11.hpp"

#include "invoicing/document/bindings/namespaces.hpp"

namespace zelvantas::invoicing::ine11 {

IXMLINE GetINE(XmlDocument& document) {
    return IXMLINE(bind_root(document, "INE", namespaces::ine, "IXMLINE"));
}

}  // namespace zelvantas::invoicing::ine11
