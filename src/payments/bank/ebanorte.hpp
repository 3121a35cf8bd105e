#pragma once
// The bank library's own failure. On purpose it is not a zelvantas::Error: the bank operations
// catch it by type, and a handler for the server's errors must not take it for one of them.
#include <exception>
#include <string>

namespace zelvantas::payments::bank {

class EBanorte : public std::exception {
public:
    EBanorte() = default;
    explicit EBanorte(std::string message) : message_(std::move(message)) {}

    // The library's message, empty when it stored none.
    const std::string& Mensaje() const noexcept { return message_; }
    void AsignaMensaje(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace zelvantas::payments::bank
