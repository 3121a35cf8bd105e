#pragma once
// Configuration files with the reading and writing rules of the Windows profile functions:
// sections and keys match without regard to letter case, names and values are trimmed, one pair of
// enclosing quotes is removed, values are cut at 2047 characters, CR LF or LF line ends, the first
// of duplicate sections or keys wins, and a key written again is replaced in place (a new key goes
// to the end of its section, a new section to the end of the file).
// The file holds Windows-1252 text; values come and go as UTF-8.
// Every call opens the file afresh; writes are serialised within the process and replace the file
// atomically (write a temporary file, flush it, rename it over the old one). A new file is made
// readable by its owner only (0600): it holds passwords and keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::ini {

constexpr std::size_t kMaxValueLength = 2047;

// The value of `key` in `section`, or nothing when the file, section or key is missing.
std::optional<std::string> read(const std::string& path, std::string_view section,
                                std::string_view key);

// The keys of `section` in the order the file holds them, each once (the first of duplicates);
// none when the file or the section is missing.
std::vector<std::string> keys(const std::string& path, std::string_view section);

// Writes key=value into section, creating the file and the section when missing.
// Throws Error("EIniFileException", "Unable to write to <path>") when the file can't be written.
void write(const std::string& path, std::string_view section, std::string_view key,
           std::string_view value);

}  // namespace zelvantas::ini
