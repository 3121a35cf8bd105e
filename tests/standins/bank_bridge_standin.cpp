/*
 * Sets up the scripted base as a form-encoded service with two lanes, a secret checked before
 * either lane sees a request, and an approval as the transaction lane's default reply.
 */
#include "standins/bank_bridge_standin.hpp"

namespace zelvantas::testing {

BankBridgeStandIn::BankBridgeStandIn(std::string secret)
    : ScriptedStandIn("application/x-www-form-urlencoded", [](const std::string& target) {
          // A path that does not end in /language falls into the transaction lane, whatever it is.
          return std::string(target.ends_with("/language") ? kLanguage : kTransaction);
      }) {
    set_lane_default(kTransaction, {.body = approved_answer()});
    set_admission([secret = std::move(secret)](const remoting::HttpRequest& request) {
        return request.header("X-Bridge-Secret") == secret;
    });
}

std::string BankBridgeStandIn::approved_answer(const std::string& auth_code, const std::string& reference) {
    return "PAYW_RESULT=A&PAYW_CODE=00&TEXT=APROBADA&AUTH_CODE=" + auth_code + "&REFERENCE=" + reference +
           "&ISSUING_BANK=BANCO%20UNO&CARD_BRAND=VISA&CARD_TYPE=CREDITO&AUTH_RESULT=00&CONTROL_NUMBER=C1"
           "&MERCHANT_ID=7001&REFERRED_CARD=1234";
}

}  // namespace zelvantas::testing
