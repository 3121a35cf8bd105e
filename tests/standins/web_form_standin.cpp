#include "standins/web_form_standin.hpp"

namespace zelvantas::testing {

WebFormStandIn::WebFormStandIn(WebFormReply default_reply) : ScriptedStandIn("text/xml; charset=utf-8") {
    set_default(std::move(default_reply));
}

WebFormReply WebFormStandIn::gateway_approval(const std::string& authorization) {
    WebFormReply reply;
    reply.headers = {{"response_message", "TRANSACCION APROBADA"},
                     {"authorization_number", authorization},
                     {"id_tx", "TX-901"},
                     {"CardType", "CREDITO"},
                     {"OperType", "VENTA"},
                     {"IssuingBank", "BANCO UNO"}};
    reply.body = "<html>ok</html>";
    return reply;
}

WebFormReply WebFormStandIn::gateway_message(const std::string& message) {
    WebFormReply reply;
    reply.headers = {{"response_message", message}};
    return reply;
}

// The arguments enter the XML unescaped, so they must already be valid element text. The notes
// stay the same whatever `accepted` says.
WebFormReply WebFormStandIn::airtime_reply(const std::string& accepted, const std::string& transID,
                                           const std::string& idTrans) {
    WebFormReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TopUpResponse>\r\n  <accepted>" + accepted +
                 "</accepted>\r\n  <transID>" + transID + "</transID>\r\n  <idTrans>" + idTrans +
                 "</idTrans>\r\n  <notes>RECARGA EXITOSA</notes>\r\n  <instructions>SIN INSTRUCCIONES</instructions>\r\n"
                 "</TopUpResponse>";
    return reply;
}

}  // namespace zelvantas::testing
