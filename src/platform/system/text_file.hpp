#pragma once
// Appending lines to text logs. Each line goes to the file in one write of an O_APPEND
// descriptor, so lines of concurrent writers never mix and none is lost.
#include <string>
#include <string_view>

namespace zelvantas::text_file {

// Appends `line` and CR LF to `path`, creating the file when missing. A failure throws
// Error("EInOutError", ...) with the text of the equivalent Windows error ("File not found",
// "Invalid filename", "Too many open files", "File access denied", "Disk full", "I/O error %d").
void append_line(const std::string& path, std::string_view line);

// The error text for a system error number, as append_line reports it.
std::string io_error_text(int error_number);

// Writes `content` to `path` atomically (temporary file, flush, rename). A file replaced keeps its
// mode and, as far as this process may give it, its owner; a new one is made with `new_mode`
// (0600 for a file that holds secrets). Throws EInOutError.
void write_atomically(const std::string& path, std::string_view content, unsigned new_mode = 0644);

// Reads a whole file; throws EInOutError when it can't.
std::string read_all(const std::string& path);

bool exists(const std::string& path);

// Creates one folder level when missing; reports nothing (a failure shows on the next write).
void ensure_folder(const std::string& path);

}  // namespace zelvantas::text_file
