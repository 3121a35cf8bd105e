#pragma once
// The bank library's own failure. On purpose it is not a zelvantas::Error: the bank operations
// catch it by type, and a handler for the server's errors must not take it for one of them.
#include <exception>
#include <string>

#include "platform/remoting/request_outcome.hpp"

namespace zelvantas::payments::bank {

class EBanorte : public std::exception {
public:
    EBanorte() = default;
    explicit EBanorte(std::string message, remoting::RequestOutcome outcome = remoting::RequestOutcome::not_sent)
        : message_(std::move(message)), outcome_(outcome) {}

    // The library's message, empty when it stored none.
    const std::string& Mensaje() const noexcept { return message_; }
    void AsignaMensaje(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    // What became of the transaction: answered when the library's answer or failure came back;
    // not sent when no transaction left (also for a failure before it); sent without answer when
    // the bridge took it but its answer never came whole (past the time limit, a dropped
    // connection, an answer that cannot be read): the bank may have approved it.
    remoting::RequestOutcome outcome() const noexcept { return outcome_; }

private:
    std::string message_;
    remoting::RequestOutcome outcome_ = remoting::RequestOutcome::not_sent;
};

}  // namespace zelvantas::payments::bank
