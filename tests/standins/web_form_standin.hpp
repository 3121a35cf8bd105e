#pragma once
// A loopback stand-in of a web service that takes forms: the card gateway (its answer in the
// reply's headers) or the airtime web service (an XML body). One lane: without a script it gives
// the default reply.
#include <string>

#include "standins/scripted_standin.hpp"

namespace zelvantas::testing {

using WebFormReply = ScriptedReply;

class WebFormStandIn : public ScriptedStandIn {
public:
    explicit WebFormStandIn(WebFormReply default_reply = {});

    // The reply of the next request; then the default again.
    void script(WebFormReply reply) { script_lane("", std::move(reply)); }
    void set_default(WebFormReply reply) { set_lane_default("", std::move(reply)); }

    // The card gateway's approval: its answer headers in the order it sends them.
    static WebFormReply gateway_approval(const std::string& authorization = "A12345");
    // A reply of the card gateway with only a message.
    static WebFormReply gateway_message(const std::string& message);
    // The airtime web service's reply with `accepted` as given.
    static WebFormReply airtime_reply(const std::string& accepted, const std::string& transID = "T-77",
                                      const std::string& idTrans = "ID-88");
};

}  // namespace zelvantas::testing
