#pragma once
// The call token that every request to the node service carries. The node service recomputes it
// from the token's GUID and date, so the seed, the node service's own Base64 variant and the digest
// are followed byte for byte.
#include <string>
#include <string_view>

#include "LibraryNodo_types.hpp"
#include "platform/remoting/guid.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::connectors::node {

// The seed of a token: the date as "yyyymmdd", the GUID text and the time as "hh:mm:ss:zzz"
// (hours 00 to 23, milliseconds of three digits) joined, then passed through CodificaBase64. The
// time separator is always ":" (there is no regional setting to follow), so the seed is 58
// characters long before encoding. The token itself is CalculaSHA512 (runtime/text_helpers.hpp) of
// the seed.
std::string GeneraSemillaToken(std::string_view GUID, double Fecha);

// Base64 over the standard alphabet, except for the final group of an input whose length is not a
// multiple of three: its missing bytes are not zeros but the bytes at the same positions of the
// group before it, and then the last one or two characters become "=" ("abcd" -> "YWJjZG==").
// An input shorter than three bytes has no group before it and is encoded as standard Base64.
std::string CodificaBase64(std::string_view Datos);

// The token of a call made over a message with the client identifier `client_id`, dated with the
// server's clock: `Fecha` now, `GUID` the identifier's registry form ("{...}", upper case),
// `Token` the SHA-512 of the seed, `Hash` empty.
LibraryNodo::N_TToken node_call_token(const remoting::Guid& client_id, const Clock& clock);

}  // namespace zelvantas::connectors::node
