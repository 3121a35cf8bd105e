#pragma once
// A loopback stand-in of the bank bridge (docs/bank-bridge.md), scripted per lane: transaction
// calls and language calls. Without a script a language call gets 200 and a transaction the
// default answer (approved). Like the bridge, it refuses (401) a call that does not carry its
// secret (kSecret unless told otherwise) in the header X-Bridge-Secret.
#include <string>
#include <vector>

#include "standins/scripted_standin.hpp"

namespace zelvantas::testing {

using BankBridgeReply = ScriptedReply;

class BankBridgeStandIn : public ScriptedStandIn {
public:
    static constexpr const char* kSecret = "secreto-del-puente";

    explicit BankBridgeStandIn(std::string secret = kSecret);

    // The reply of the next transaction call; then the default again.
    void script_transaction(BankBridgeReply reply) { script_lane(kTransaction, std::move(reply)); }
    // The reply of the next language call.
    void script_language(BankBridgeReply reply) { script_lane(kLanguage, std::move(reply)); }
    // The reply of transaction calls with no script of their own.
    void set_default_transaction(BankBridgeReply reply) { set_lane_default(kTransaction, std::move(reply)); }

    // Only the transaction calls' bodies.
    std::vector<std::string> transactions() const { return bodies("/transaction"); }

    // An approved answer in the bridge's form.
    static std::string approved_answer(const std::string& auth_code = "123456",
                                       const std::string& reference = "REF001");

private:
    static constexpr const char* kTransaction = "transaction";
    static constexpr const char* kLanguage = "language";
};

}  // namespace zelvantas::testing
