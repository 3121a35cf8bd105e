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
    explicit Error(const std::string& message) : Error("Exception", message) {}

    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

}  // namespace zelvantas
