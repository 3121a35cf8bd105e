#pragma once
// A loopback stand-in of the bank bridge (docs/bank-bridge.md): it keeps every request (path and
// body, byte for byte) and answers as scripted: a status and body, after a delay, hanging until
// released, or dropping the connection. Without a script a language call gets 200 and a
// transaction the default answer (approved). Started on construction.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/remoting/http_server.hpp"

namespace zelvantas::testing {

struct BankBridgeReply {
    enum class Behaviour { answer, hang, drop };
    Behaviour behaviour = Behaviour::answer;
    unsigned status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
};

struct BankBridgeRequest {
    std::string target;  // "/v1/secure/transaction", ...
    std::string body;
};

class BankBridgeStandIn {
public:
    BankBridgeStandIn();
    ~BankBridgeStandIn();
    BankBridgeStandIn(const BankBridgeStandIn&) = delete;
    BankBridgeStandIn& operator=(const BankBridgeStandIn&) = delete;

    // "http://127.0.0.1:<port>", the value of the key BancoPuente.
    std::string address() const;

    // The reply of the next transaction call (first in, first out); then the default again.
    void script_transaction(BankBridgeReply reply);
    // The reply of the next language call.
    void script_language(BankBridgeReply reply);
    // The reply of transaction calls with no script of their own.
    void set_default_transaction(BankBridgeReply reply);
    // Lets the hung calls answer (with their scripted status and body).
    void release();

    std::vector<BankBridgeRequest> requests() const;
    // Only the transaction calls' bodies.
    std::vector<std::string> transactions() const;
    // Waits (at most 30 s) until `count` calls are hung.
    bool wait_for_hung(std::size_t count) const;

    // An approved answer in the bridge's form.
    static std::string approved_answer(const std::string& auth_code = "123456",
                                       const std::string& reference = "REF001");

private:
    remoting::HttpResponse respond(const remoting::HttpRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<BankBridgeReply> transaction_script_;
    std::deque<BankBridgeReply> language_script_;
    BankBridgeReply default_transaction_;
    std::vector<BankBridgeRequest> requests_;
    std::size_t hung_ = 0;
    std::size_t releases_ = 0;
    bool stopping_ = false;
    std::unique_ptr<remoting::HttpServer> http_;
};

}  // namespace zelvantas::testing
