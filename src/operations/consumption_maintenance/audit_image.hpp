#pragma once
// The audit image of a consumption: the record TAuditoriaConsumo as the binary message writes
// values, first its class name as a string and then the record (a presence byte, the type name,
// the fields in wire order). Stored as bytes in BitacoraAuditoria, beside the upper-case hex
// SHA-1 of those bytes. A message reader reads it back (after the body's two names).
#include <string>
#include <string_view>

#include "LibraryZelvantas_types.hpp"

namespace zelvantas::operations::consumption_maintenance {

inline constexpr std::string_view kAuditImageClass = "TAuditoriaConsumo";

std::string encode_audit_image(const LibraryZelvantas::TAuditoriaConsumo& image);

// 40 upper-case hex digits of the SHA-1 of `bytes`.
std::string sha1_hex(std::string_view bytes);

}  // namespace zelvantas::operations::consumption_maintenance
