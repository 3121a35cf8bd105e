#pragma once
// The node service (ServiceServicios of LibraryNodo) as a stand-in on the enciphered node channel:
// it deciphers each request with its secrets, answers the five stamping operations with the
// scripted answers, keeps what each call sent, and enciphers the reply, inside an envelope when
// one is set. Serves the path "/D4T4". Started on construction.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LibraryNodo_services.hpp"
#include "connectors/node/encrypted_channel.hpp"
#include "standins/sibling_standin.hpp"

namespace zelvantas::testing {

// What one stamping call sent.
struct NodeCall {
    std::string operation;
    LibraryNodo::N_TToken token;
    LibraryNodo::N_TLicenciaDatos account;
    LibraryNodo::N_CFD_Factura factura;
    std::optional<remoting::Binary> certificado;  // CFD_CancelaTimbre2 only
};

// The answers of the stamping operations (absent: the service answers no record).
struct NodeAnswers {
    remoting::Nested<LibraryNodo::N_CFD_RespuestaTimbraXML> timbre{LibraryNodo::N_CFD_RespuestaTimbraXML{}};
    remoting::Nested<LibraryNodo::N_CFD_RespuestaCancelaTimbre> cancelacion{
        LibraryNodo::N_CFD_RespuestaCancelaTimbre{}};
    remoting::Nested<LibraryNodo::N_CFD_RespuestaSaldo> saldo{LibraryNodo::N_CFD_RespuestaSaldo{}};
    // The balance answer for one issuer's RFC, in place of `saldo`.
    std::map<std::string, remoting::Nested<LibraryNodo::N_CFD_RespuestaSaldo>> saldo_por_rfc;
    remoting::Nested<LibraryNodo::N_CFD_TRespuestaGenerica> acuse{LibraryNodo::N_CFD_TRespuestaGenerica{}};
};

class NodeStandIn final : public SiblingStandIn {
public:
    explicit NodeStandIn(connectors::node::NodeChannelSecrets secrets);
    // Listening on `address`:`port` (a server process asks the node service at a fixed port).
    NodeStandIn(connectors::node::NodeChannelSecrets secrets, const std::string& address, unsigned short port);
    // Stops before the recorded calls go: a released call may still record.
    ~NodeStandIn() override { stop(); }

    void set_answers(NodeAnswers answers);
    // What the replies from now on are wrapped in before they are enciphered (put_in_aes_envelope,
    // say); none at first.
    void set_envelope(std::function<std::string(const std::string&)> envelope);

    // Runs `hook` for each call from now on, after it is received and before it is answered: the
    // caller waits for its answer meanwhile (what the hook does happens "while the node service
    // holds the request"). Answers set by the hook serve the calls that follow.
    void on_call(std::function<void(const NodeCall&)> hook);

    std::vector<NodeCall> received() const;
    // Whether the calls from now on are kept for received() (a long load keeps none).
    void keep_calls(bool keep);

protected:
    std::string open_request(const std::string& body) const override;
    std::string seal_reply(std::string reply) const override;

private:
    class Service;

    const connectors::node::NodeChannelSecrets secrets_;
    mutable std::mutex mutex_;  // guards the members below
    NodeAnswers answers_;
    std::function<std::string(const std::string&)> envelope_;
    std::function<void(const NodeCall&)> hook_;
    std::vector<NodeCall> received_;
    bool keep_calls_ = true;
};

}  // namespace zelvantas::testing
