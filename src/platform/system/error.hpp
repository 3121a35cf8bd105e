#pragma once
// Every failure of the server is an Error: it carries the kind name that a caller sees in a
// remote error reply (for example "EConvertError") beside the message text.
#include <stdexcept>
#include <string>

namespace zelvantas {

class Error : public std::runtime_error {
public:
    Error(std::string kind, const std::string& message)
        : std::runtime_error(message), kind_(std::move(kind)) {}
    // `message` is what a caller is told; `detail` goes to the server's log only: the paths,
    // addresses and full texts of a failure of a file, a database or another service, which are
    // no business of the caller's.
    Error(std::string kind, const std::string& message, std::string detail)
        : std::runtime_error(message), kind_(std::move(kind)), detail_(std::move(detail)) {}
    explicit Error(const std::string& message) : Error("Exception", message) {}

    const std::string& kind() const noexcept { return kind_; }
    // Empty when the message says everything.
    const std::string& detail() const noexcept { return detail_; }

private:
    std::string kind_;
    std::string detail_;
};

}  // namespace zelvantas
