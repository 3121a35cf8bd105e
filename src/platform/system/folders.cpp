/*
 * Finds the server's home folder and joins paths by text alone, without checking that they exist.
 */
#include "platform/system/folders.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zelvantas::folders {

std::string home() {
    // A variable set to an empty text counts as unset.
    if (const char* env = std::getenv("ZELVANTAS_HOME"); env && *env) return env;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the length comes from its result.
    std::string exe(buf, std::size_t(n));
    const auto slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string join(std::string_view a, std::string_view b) {
    if (!b.empty() && b.front() == '/') return std::string(b);
    if (a.empty()) return std::string(b);
    std::string out(a);
    if (out.back() != '/') out += '/';
    out += b;
    return out;
}

}  // namespace zelvantas::folders
