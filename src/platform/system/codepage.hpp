#pragma once
// Text inside the program is UTF-8. The callers speak Windows-1252 (8-bit text) and
// UTF-16LE; these conversions are lossless for every 1252 byte: the five bytes that 1252 leaves
// undefined map to the C1 control characters of the same value.
#include <string>
#include <string_view>

namespace zelvantas::codepage {

// Windows-1252 bytes to UTF-8.
std::string cp1252_to_utf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes; a character that 1252 cannot hold, or a malformed UTF-8 sequence,
// becomes `replacement`.
std::string utf8_to_cp1252(std::string_view utf8, char replacement = '?');

// UTF-8 to UTF-16 code units and back. Malformed UTF-8 becomes U+FFFD; an unpaired surrogate
// becomes U+FFFD in UTF-8.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// UTF-16LE byte form, as it travels on the wire.
std::string utf8_to_utf16le(std::string_view utf8);
std::string utf16le_to_utf8(std::string_view bytes);

// Decodes one UTF-8 character at `pos`, advancing it; returns U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);
void append_utf8(std::string& out, char32_t code_point);

// Whether `code_point` has a Windows-1252 byte; sets `byte` when it has.
bool cp1252_byte(char32_t code_point, unsigned char& byte);

}  // namespace zelvantas::codepage
