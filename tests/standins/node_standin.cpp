/*
 * Answers stamping calls from scripted data behind an enciphered channel. The base class opens a
 * request with open_request(), dispatches it to a Service and closes the answer with seal_reply().
 * Each Service operation goes through keep(), which records the call, copies the answers and runs
 * the hook; the operation then picks its own field from that copy. Answers, hook, envelope and
 * records live in the NodeStandIn under one mutex, which is released before the hook or the
 * envelope runs.
 */
#include "standins/node_standin.hpp"

#include "LibraryNodo_definition.hpp"

namespace zelvantas::testing {

namespace node = connectors::node;

using namespace LibraryNodo;
using remoting::Nested;

class NodeStandIn::Service final : public ServiceServicios_Pending {
public:
    explicit Service(NodeStandIn& standin) : standin_(standin) {}

    Nested<N_CFD_RespuestaTimbraXML> CFD_TimbraXML(const Nested<N_TToken>& Token,
                                                   const Nested<N_TLicenciaDatos>& Licencia,
                                                   const Nested<N_CFD_Factura>& Factura) override {
        return keep("CFD_TimbraXML", Token, Licencia, Factura, {}).timbre;
    }
    Nested<N_CFD_RespuestaTimbraXML> CFD_ObtenerTimbre(const Nested<N_TToken>& Token,
                                                       const Nested<N_TLicenciaDatos>& Licencia,
                                                       const Nested<N_CFD_Factura>& Parametros) override {
        return keep("CFD_ObtenerTimbre", Token, Licencia, Parametros, {}).timbre;
    }
    Nested<N_CFD_RespuestaCancelaTimbre> CFD_CancelaTimbre2(const Nested<N_TToken>& Token,
                                                            const Nested<N_TLicenciaDatos>& Licencia,
                                                            const Nested<N_CFD_Factura>& Factura,
                                                            const Nested<remoting::Binary>& Certificado) override {
        // A missing certificate is recorded as an empty Binary; the other four operations pass {},
        // which leaves the optional without a value.
        return keep("CFD_CancelaTimbre2", Token, Licencia, Factura, Certificado ? *Certificado : remoting::Binary{})
            .cancelacion;
    }
    Nested<N_CFD_RespuestaSaldo> CFD_SaldoTimbres(const Nested<N_TToken>& Token,
                                                  const Nested<N_TLicenciaDatos>& Licencia,
                                                  const Nested<N_CFD_Factura>& Parametros) override {
        const NodeAnswers answers = keep("CFD_SaldoTimbres", Token, Licencia, Parametros, {});
        const auto own = answers.saldo_por_rfc.find(Parametros->RFC);
        // An entry for the RFC wins by being there, even if it holds no record. With an entry for
        // "A1" only, a call for "A1" gets that entry and one for "B2" gets saldo.
        return own != answers.saldo_por_rfc.end() ? own->second : answers.saldo;
    }
    Nested<N_CFD_TRespuestaGenerica> CFD_AcuseCancelacion(const Nested<N_TToken>& Token,
                                                          const Nested<N_TLicenciaDatos>& Licencia,
                                                          const Nested<N_CFD_Factura>& Parametros) override {
        return keep("CFD_AcuseCancelacion", Token, Licencia, Parametros, {}).acuse;
    }

private:
    // Records the call; the answers of the moment.
    // Records the call and runs the hook; the answers of the moment the call came.
    NodeAnswers keep(std::string operation, const Nested<N_TToken>& token, const Nested<N_TLicenciaDatos>& account,
                     const Nested<N_CFD_Factura>& factura, std::optional<remoting::Binary> certificado) {
        // Absent records are stored as default ones, so received() does not tell the two apart.
        NodeCall call{std::move(operation), token ? *token : N_TToken{}, account ? *account : N_TLicenciaDatos{},
                      factura ? *factura : N_CFD_Factura{}, std::move(certificado)};
        NodeAnswers answers;
        std::function<void(const NodeCall&)> hook;
        {
            std::lock_guard lock(standin_.mutex_);
            if (standin_.keep_calls_) standin_.received_.push_back(call);
            answers = standin_.answers_;
            hook = standin_.hook_;
        }
        // Runs without the mutex: a hook that calls set_answers() or received() would otherwise
        // deadlock on it. Calls on several worker threads can be in the hook together, so it must
        // guard its own state.
        if (hook) hook(call);
        return answers;
    }

    NodeStandIn& standin_;
};

// start() belongs here and not in the base constructor: by now secrets_ is set and the overrides
// of open_request() and seal_reply() are in place for the first request.
NodeStandIn::NodeStandIn(node::NodeChannelSecrets secrets)
    : SiblingStandIn(std::string(definition_text()), "D4T4"), secrets_(std::move(secrets)) {
    serve<ServiceServicios>(ServiceServicios_operations(), [this] { return std::make_unique<Service>(*this); });
    start();
}

NodeStandIn::NodeStandIn(node::NodeChannelSecrets secrets, const std::string& address, unsigned short port)
    : SiblingStandIn(std::string(definition_text()), "D4T4"), secrets_(std::move(secrets)) {
    serve<ServiceServicios>(ServiceServicios_operations(), [this] { return std::make_unique<Service>(*this); });
    start(address, port);
}

void NodeStandIn::keep_calls(bool keep) {
    std::lock_guard lock(mutex_);
    keep_calls_ = keep;
}

void NodeStandIn::set_answers(NodeAnswers answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
}

void NodeStandIn::on_call(std::function<void(const NodeCall&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void NodeStandIn::set_envelope(std::function<std::string(const std::string&)> envelope) {
    std::lock_guard lock(mutex_);
    envelope_ = std::move(envelope);
}

std::vector<NodeCall> NodeStandIn::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string NodeStandIn::open_request(const std::string& body) const { return node::decipher_request(body, secrets_); }

std::string NodeStandIn::seal_reply(std::string reply) const {
    std::function<std::string(const std::string&)> envelope;
    {
        // The envelope is read when the reply is sealed, after the operation and its hook, so one
        // set by a hook already wraps that same call's reply, whereas new answers wait for the
        // next call.
        std::lock_guard lock(mutex_);
        envelope = envelope_;
    }
    return node::encipher_reply(envelope ? envelope(reply) : reply, secrets_);
}

}  // namespace zelvantas::testing
