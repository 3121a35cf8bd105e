/*
 * Builds the token for a node service call: the identifier's text and the clock's date are joined
 * and encoded into a seed, whose digest becomes the token.
 */
#include "connectors/node/call_token.hpp"

#include <array>

#include <fmt/format.h>

#include "runtime/text_helpers.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::connectors::node {

std::string GeneraSemillaToken(std::string_view GUID, double Fecha) {
    const CivilTime t = from_ole_date(Fecha);
    return CodificaBase64(fmt::format("{:04}{:02}{:02}{}{:02}:{:02}:{:02}:{:03}", t.year, t.month, t.day, GUID,
                                      t.hour, t.minute, t.second, t.millisecond));
}

std::string CodificaBase64(std::string_view Datos) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The group's bytes are overwritten only where the input has them, so a short final group
    // keeps the bytes of the group before it.
    std::array<unsigned char, 3> b{};
    std::string out;
    out.reserve((Datos.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < Datos.size(); at += 3) {
        for (std::size_t k = 0; k < 3 && at + k < Datos.size(); ++k) b[k] = static_cast<unsigned char>(Datos[at + k]);
        out.push_back(kAlphabet[b[0] >> 2]);
        out.push_back(kAlphabet[(b[0] & 3) << 4 | b[1] >> 4]);
        // For "abcde" the last group holds d, e and the earlier c, so this character is 5 << 2 | 1
        // = 21, "V", where zero filling would give 20, "U".
        out.push_back(kAlphabet[(b[1] & 15) << 2 | b[2] >> 6]);
        out.push_back(kAlphabet[b[2] & 63]);
    }
    // Four bytes leave one in the last group, so two characters become "="; six bytes or none
    // leave nothing to replace.
    const std::size_t missing = (3 - Datos.size() % 3) % 3;
    out.replace(out.size() - missing, missing, missing, '=');
    return out;
}

LibraryNodo::N_TToken node_call_token(const remoting::Guid& client_id, const Clock& clock) {
    LibraryNodo::N_TToken token;
    token.GUID = client_id.to_string();
    token.Fecha = to_ole_date(clock.now());
    // The seed is made from the stored GUID and Fecha, not from a second clock reading, so
    // recomputing it from those fields gives the same text.
    token.Token = runtime::CalculaSHA512(GeneraSemillaToken(token.GUID, token.Fecha));
    return token;
}

}  // namespace zelvantas::connectors::node
