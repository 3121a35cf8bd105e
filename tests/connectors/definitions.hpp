#pragma once
// Registers the server's definition and the sibling libraries, as start-up does. Registering again
// adds nothing, so every test may call it (one test of this folder removes them all at its end).
#include "LibraryFacturacionElectronica_proxies.hpp"
#include "LibraryFacturacionNET_proxies.hpp"
#include "LibraryNodo_proxies.hpp"
#include "LibraryTRAXO_proxies.hpp"
#include "LibraryZelvantas_proxies.hpp"

namespace zelvantas::testing {

inline void register_definitions() {
    LibraryZelvantas::register_definition();
    LibraryTRAXO::register_definition();
    LibraryFacturacionNET::register_definition();
    LibraryNodo::register_definition();
    LibraryFacturacionElectronica::register_definition();
}

}  // namespace zelvantas::testing
