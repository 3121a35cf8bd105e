#pragma once
// The in-memory invoice model: the FE_ records of LibraryServicioFacturacion. Records are values
// (a copy is deep and shares nothing with its source); nested records and lists are created at
// their first access through a non-const record. A complement counts as present by its key field,
// so these helpers read through const records and never create what they look at.
#include "LibraryServicioFacturacion_types.hpp"

namespace zelvantas::invoicing {

namespace model = ::zelvantas::LibraryServicioFacturacion;

inline bool has_ComplementoEstadoDeCuentaCombustible(const model::FE_TFactura& factura) {
    return !factura.ComplementoEstadoDeCuentaCombustible->TipoOperacion.empty();
}
inline bool has_ComplementoConsumoCombustibles(const model::FE_TFactura& factura) {
    return !factura.ComplementoConsumoCombustibles->TipoOperacion.empty();
}
inline bool has_ComplementoAcreditamientoIEPS(const model::FE_TFactura& factura) {
    return !factura.ComplementoAcreditamientoIEPS->Version.empty();
}
inline bool has_ComplementoINE(const model::FE_TFactura& factura) { return !factura.ComplementoINE->Version.empty(); }

// Appends a new, empty element to a list of records and returns it for filling in place.
template <class List>
auto& Add(List& list) {
    return list.emplace_back().get();
}

}  // namespace zelvantas::invoicing
