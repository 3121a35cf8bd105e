#pragma once
// The bank library's own failure. On purpose it is not a zelvantas::Error: the bank operations
// catch it by type, and a handler for the server's errors must not take it for one of them.
#include <exception>
#include <string>

namespace zelvantas::payments::bank {

class EBanorte : public std::exception {
public:
    // Whether the bank may have received the transaction all the same: the bridge took the
    // request but its answer never came whole (past the time limit, a dropped connection, an
    // answer that cannot be read). Such a transaction may have been approved.
    enum class Outcome { failed, unknown };

    EBanorte() = default;
    explicit EBanorte(std::string message, Outcome outcome = Outcome::failed)
        : message_(std::move(message)), outcome_(outcome) {}

    // The library's message, empty when it stored none.
    const std::string& Mensaje() const noexcept { return message_; }
    void AsignaMensaje(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    bool outcome_unknown() const noexcept { return outcome_ == Outcome::unknown; }

private:
    std::string message_;
    Outcome outcome_ = Outcome::failed;
};

}  // namespace zelvantas::payments::bank
