#pragma once
// Texts that callers send as one item per line (ticket numbers, option numbers).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::runtime {

// The lines of `text`, each line break CR, LF or CR LF; a final line break adds no empty line and
// an empty text has none.
std::vector<std::string> split_lines(std::string_view text);

// A line read as a whole number as the database reads a number given as text: blanks around it,
// a sign and leading zeros allowed ("  -007 " is -7). Nothing for any other text or a number
// outside 32 bits.
std::optional<std::int32_t> line_number(std::string_view line);
// Whether a line is a whole number in that form, of any size (also one outside 32 bits).
bool is_whole_number(std::string_view line);

}  // namespace zelvantas::runtime
