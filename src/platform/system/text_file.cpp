#include "platform/system/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "platform/system/error.hpp"

namespace zelvantas::text_file {
namespace {

[[noreturn]] void fail(int error_number) {
    throw Error("EInOutError", io_error_text(error_number));
}

// Writes all of `data`; the error number of a failed write, or 0.
int write_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(std::size_t(n));
    }
    return 0;
}

}  // namespace

std::string io_error_text(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return "Invalid filename";
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return "File access denied";
        case ENOSPC:
        case EDQUOT:
            return "Disk full";
        default:
            return fmt::format("I/O error {}", e);
    }
}

void append_line(const std::string& path, std::string_view line) {
    std::string record;
    record.reserve(line.size() + 2);
    record.append(line).append("\r\n");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail(errno);
    if (const int err = write_fully(fd, record)) {
        ::close(fd);
        fail(err);
    }
    if (::close(fd) != 0) fail(errno);
}

void write_atomically(const std::string& path, std::string_view content, unsigned new_mode) {
    // A temporary file of its own beside the target, so that threads and processes writing the
    // same file at once never write into one another's.
    std::string tmp = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) fail(errno);
    // A file replaced keeps its mode and owner: a configuration file kept private (0600, because it
    // holds the database password) must not become readable by others when a key is added.
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not permitted: the file becomes this process's own, with its mode kept.
    }
    // Whatever step fails, the descriptor is closed and the temporary file removed: the old file
    // stays as it was and nothing is left beside it.
    int err = ::fchmod(fd, replacing ? old.st_mode & 07777 : mode_t(new_mode)) == 0 ? write_fully(fd, content) : errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        fail(err);
    }
}

std::string read_all(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("EInOutError", errno == ENOENT ? "File not found" : io_error_text(errno));
    std::string content;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            fail(err);
        }
        if (n == 0) break;
        content.append(buf, std::size_t(n));
    }
    ::close(fd);
    return content;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

void ensure_folder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

}  // namespace zelvantas::text_file
