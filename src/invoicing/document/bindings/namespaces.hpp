#pragma once
// The tax authority's namespaces of the documents and complements that the bindings know.
#include <string_view>

namespace zelvantas::invoicing::namespaces {

inline constexpr std::string_view cfd2 = "http://www.sat.gob.mx/cfd/2";  // CFD 2.0 and 2.2
inline constexpr std::string_view cfdi3 = "http://www.sat.gob.mx/cfd/3";  // CFDI 3.0 and 3.2
inline constexpr std::string_view ine = "http://www.sat.gob.mx/ine";
inline constexpr std::string_view acreditamiento = "http://www.sat.gob.mx/acreditamiento";
inline constexpr std::string_view consumodecombustibles = "http://www.sat.gob.mx/consumodecombustibles";  // 1.0
inline constexpr std::string_view ecc = "http://www.sat.gob.mx/ecc";  // 1.0
inline constexpr std::string_view implocal = "http://www.sat.gob.mx/implocal";
inline constexpr std::string_view detallista = "http://www.sat.gob.mx/detallista";
inline constexpr std::string_view psgecfd = "http://www.sat.gob.mx/psgecfd";

}  // namespace zelvantas::invoicing::namespaces
