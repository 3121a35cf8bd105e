/*
 * Computes hexadecimal digests, fits text to a width, and parses and searches a list of test
 * cards. Digests and fitting both turn the UTF-8 text into Windows-1252 first, so that one byte is
 * one character. The alignment functions differ only in the padding they pass to fit, which
 * converts its result back to UTF-8. parse_test_cards builds the list that EsTarjetaPrueba later
 * searches.
 */
#include "runtime/text_helpers.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/system/codepage.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::runtime {
namespace {

// The digest of the text's Windows-1252 bytes in upper-case hexadecimal.
std::string hex_digest(const EVP_MD* algorithm, std::string_view text) {
    const std::string bytes = codepage::utf8_to_cp1252(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, algorithm, nullptr) != 1)
        throw EOpenSSL("Digest error.");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * size);
    // The high half of each byte comes first, so 0x3A gives "3A".
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

enum class Padding { Left, Centre, Right };

std::string fit(std::string_view text, int width, unsigned char wrap, Padding padding) {
    if (width <= 0) return {};
    const std::size_t w = std::size_t(width);
    std::string rest = codepage::utf8_to_cp1252(text);
    if (w < rest.size() && wrap != 1) return codepage::cp1252_to_utf8(rest.substr(0, w));
    std::string out;
    std::size_t start = 0;
    // The comparison is strict, so the last piece never exceeds w and the gap below cannot wrap
    // around. Ten characters at width 4 give pieces of 4, 4 and 2 with a gap of 2; exactly 4
    // characters give no line break.
    for (; rest.size() - start > w; start += w) {
        out.append(rest, start, w);
        out += "\n\r";
    }
    const std::string last = rest.substr(start);
    const std::size_t gap = w - last.size();
    switch (padding) {
        case Padding::Left: out += last + std::string(gap, ' '); break;
        // Blanks go in front only: a gap of 5 gives two before the text and none after.
        case Padding::Centre: out += std::string(gap / 2, ' ') + last; break;
        case Padding::Right: out += std::string(gap, ' ') + last; break;
    }
    return codepage::cp1252_to_utf8(out);
}

}  // namespace

const char* const kTarjetasPruebaPorOmision = "";

std::string CalculaSHA1(std::string_view text) { return hex_digest(EVP_sha1(), text); }

std::string CalculaSHA512(std::string_view Texto) { return hex_digest(EVP_sha512(), Texto); }

std::string AlineaIzquierda(std::string_view text, int width, unsigned char wrap) {
    return fit(text, width, wrap, Padding::Left);
}
std::string CentraTexto(std::string_view text, int width, unsigned char wrap) {
    return fit(text, width, wrap, Padding::Centre);
}
std::string AlineaDerecha(std::string_view text, int width, unsigned char wrap) {
    return fit(text, width, wrap, Padding::Right);
}

std::string AlineaTexto(std::string_view text, int width, int mode, unsigned char wrap) {
    switch (mode) {
        case 1: return AlineaIzquierda(text, width, wrap);
        case 2: return CentraTexto(text, width, wrap);
        case 3: return AlineaDerecha(text, width, wrap);
        default: return std::string(text);
    }
}

std::vector<std::string> parse_test_cards(std::string_view comma_separated) {
    std::vector<std::string> cards;
    for (std::string_view rest = comma_separated; !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string_view card = text::trim(rest.substr(0, comma));
        if (!card.empty()) cards.emplace_back(card);
        // Without a comma the rest is dropped whole, because npos + 1 would wrap to 0 and the loop
        // would never end. "12, ,34" gives "12" and "34".
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    return cards;
}

// The comparison is exact: blanks in `card` are not trimmed here.
bool EsTarjetaPrueba(const std::vector<std::string>& test_cards, std::string_view card) {
    return std::find(test_cards.begin(), test_cards.end(), card) != test_cards.end();
}

}  // namespace zelvantas::runtime
