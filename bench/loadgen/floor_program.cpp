/*
 * Locates the Python program that measures bare SQLite and runs it through the shell, reading its
 * figure from the first number it prints. The constructor settles the path, and run() uses it.
 * Both leave their reason for failure in missing_, and once that is set later runs return at once.
 */
#include "floor_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace zelvantas::loadgen {
namespace {

// Quoted for the shell: every character but ' stands for itself between single quotes.
std::string quoted(const std::string& text) {
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An empty variable counts as unset. The default path has its ".." resolved as text, without
// looking at the disk.
std::filesystem::path where_it_is_kept() {
    if (const char* named = std::getenv("ZELVANTAS_FLOOR_PROGRAM"); named && *named) return named;
    return (std::filesystem::path(LOADGEN_REPOSITORY_ROOT) / ".." / "shared" / "bench" / "sqlite_floor.py")
        .lexically_normal();
}

}  // namespace

FloorProgram::FloorProgram() : path_(where_it_is_kept()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec))
        missing_ = "not found at " + path_.string() + " (set ZELVANTAS_FLOOR_PROGRAM to where it is kept)";
}

std::optional<double> FloorProgram::run(std::chrono::milliseconds length, const std::string& folder) {
    if (!missing_.empty()) return std::nullopt;
    // The length goes in seconds (1500 ms as 1.500), and stderr joins the output so that a
    // failure's text can be reported.
    const std::string command = fmt::format("FLOOR_DIR={} python3 {} {:.3f} 2>&1", quoted(folder), quoted(path_.string()),
                                            double(length.count()) / 1000.0);
    struct Close {
        void operator()(std::FILE* f) const { ::pclose(f); }
    };
    std::unique_ptr<std::FILE, Close> pipe(::popen(command.c_str(), "r"));
    if (!pipe) {
        missing_ = "could not be started (popen)";
        return std::nullopt;
    }
    std::string output;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
    // Released first, so that the deleter does not close the pipe again; the exit status is needed
    // here.
    const int status = ::pclose(pipe.release());
    char* end = nullptr;
    const double pairs = std::strtod(output.c_str(), &end);
    if (status != 0 || end == output.c_str() || pairs <= 0) {
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
        // Keeps the last 300 characters, since a Python traceback ends with the error itself.
        missing_ = fmt::format("{} failed (python3 with sqlite3 is needed): {}", path_.string(),
                               output.substr(output.size() > 300 ? output.size() - 300 : 0));
        return std::nullopt;
    }
    return pairs;
}

}  // namespace zelvantas::loadgen
