#pragma once
// Text helpers for audit digests, tickets and vouchers, and test-card recognition.
// Lengths and widths count Windows-1252 characters, as the terminals print them.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::runtime {

// True when `value` is one of `options`, compared exactly as written.
inline bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
    for (const std::string_view option : options)
        if (value == option) return true;
    return false;
}

// SHA-1 of the text's Windows-1252 bytes as 40 upper-case hexadecimal characters.
std::string CalculaSHA1(std::string_view text);
// SHA-512 of the text's Windows-1252 bytes as 128 upper-case hexadecimal characters (the node
// service's call token).
std::string CalculaSHA512(std::string_view Texto);

// Fits `text` into `width`: mode 1 left, 2 centred, 3 right; any other mode returns the text.
// With `wrap` 1 a longer text is cut into pieces of `width` joined by LF CR and only the last piece
// is padded; otherwise it is cut to `width`. A width of 0 or less gives the empty text.
std::string AlineaTexto(std::string_view text, int width, int mode, unsigned char wrap);
std::string AlineaIzquierda(std::string_view text, int width, unsigned char wrap);
std::string CentraTexto(std::string_view text, int width, unsigned char wrap);
std::string AlineaDerecha(std::string_view text, int width, unsigned char wrap);

// Test cards: card numbers that the bank card sale treats as tests. The list comes from the
// configuration key TarjetasPrueba (comma-separated, blanks around an entry ignored), empty by
// default: the public test numbers are printed everywhere, and a stripe carrying one would
// otherwise be approved without the gateway. Only a test installation lists them.
extern const char* const kTarjetasPruebaPorOmision;
std::vector<std::string> parse_test_cards(std::string_view comma_separated);
bool EsTarjetaPrueba(const std::vector<std::string>& test_cards, std::string_view card);

}  // namespace zelvantas::runtime
