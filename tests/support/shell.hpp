#pragma once
// Runs command lines (the openssl tool, python3) from tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zelvantas::testing {

struct CommandResult {
    int status = -1;     // the exit status, -1 when the command did not end normally
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a command line under sh.
inline CommandResult run_command(const std::string& command) {
    char errors_file[] = "/tmp/zelvantas-stderr-XXXXXX";
    const int fd = ::mkstemp(errors_file);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    CommandResult result;
    FILE* pipe = ::popen(("{ " + command + "; } 2>" + errors_file).c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed: " + command);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(errors_file, std::ios::binary);
    result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    ::unlink(errors_file);
    return result;
}

// Runs the command and returns its standard output; throws when it fails.
inline std::string checked_output(const std::string& command) {
    CommandResult result = run_command(command);
    if (result.status != 0)
        throw std::runtime_error("command failed (" + std::to_string(result.status) +
                                 "): " + command + "\n" + result.errors);
    return result.output;
}

// A text as one shell word.
inline std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

}  // namespace zelvantas::testing
