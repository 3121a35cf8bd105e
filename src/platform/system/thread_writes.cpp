/*
 * Opens the kernel's I/O counters of the constructing thread once and parses the written-byte
 * count out of them at each query; a failed open, read or parse gives nullopt.
 */
#include "platform/system/thread_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace zelvantas {

ThreadWrites::ThreadWrites() : fd_(::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC)) {}

ThreadWrites::~ThreadWrites() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> ThreadWrites::bytes() const {
    if (fd_ < 0) return std::nullopt;
    // Read from its start, the file is written afresh with the counts of now.
    char text[512];
    const ssize_t n = ::pread(fd_, text, sizeof text, 0);
    if (n <= 0) return std::nullopt;
    const std::string_view counts(text, std::size_t(n));
    constexpr std::string_view kWritten = "wchar: ";
    const std::size_t at = counts.find(kWritten);
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t bytes = 0;
    // The number starts right after the label, and from_chars stops at the first non-digit:
    // "wchar: 4096" and a line feed give 4096.
    const char* first = counts.data() + at + kWritten.size();
    if (std::from_chars(first, counts.data() + counts.size(), bytes).ec != std::errc()) return std::nullopt;
    return bytes;
}

}  // namespace zelvantas
