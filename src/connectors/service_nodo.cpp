/*
 * The stamping operations share one path: each builds a call token, an account and its own invoice
 * request, then hands call an unanswered result and two lambdas, one to invoke and one to
 * retrieve. There a waiting place is taken, the request goes out through the encrypted channel,
 * and an answer that arrives in time is copied into the result. Failures within call come back as
 * text in Mensaje, while outcome_ keeps what is known of the request's fate.
 */
#include "connectors/service_nodo.hpp"

#include <exception>

#include "connectors/node/call_token.hpp"
#include "connectors/node/stamping_records.hpp"
#include "connectors/waiting_place.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::connectors {
namespace {

using LibraryNodo::IServiceServicios_Async;
using LibraryZelvantas::Z_CFD_TFactura;
using LibraryZelvantas::Z_CFD_TRespuestaGenerica;
using LibraryZelvantas::Z_CFD_TRespuestaTimbre;
using node::StampingOperation;
using remoting::RequestOutcome;

// The replies of the node service are enciphered, error replies too: the channel must hand on
// every status-500 body for it to be deciphered.
ConnectorSettings passing_error_bodies(ConnectorSettings settings) {
    // Set whatever the caller's settings say, since without the body an enciphered error reply
    // could not be read.
    settings.channel.pass_error_bodies = true;
    return settings;
}

// The answer, which the service must send (a missing one cannot be copied).
template <class Answer>
const Answer& answer(const remoting::Nested<Answer>& respuesta) {
    // The reference returned points into `respuesta` and is good only while that lives.
    if (!respuesta) throw Error("EConvertError", "Cannot assign a nil to a " + std::string(Answer::remoting_type.name));
    return *respuesta;
}

}  // namespace

ConnectorSettings TServiceNodo::defaults(const runtime::Configuration& configuration) {
    ConnectorSettings settings;
    // Only the host is configurable here; port and path are fixed.
    settings.channel =
        sibling_address(configuration.LeeINI(kNodoServidorSetting, kDefaultNodoServidor), 8000, "/D4T4");
    settings.deadline = kNodoDeadline;
    return settings;
}

// The flag must be in the settings before the base class receives them. The base is built before
// encrypted_ and destroyed after it, so the channel that encrypted_ refers to outlives it. The
// keys are parsed here too, so a bad key raises from the constructor and not from an operation.
TServiceNodo::TServiceNodo(ConnectorSettings settings, const node::NodeChannelSecrets& secrets)
    : TConnector(passing_error_bodies(std::move(settings))), encrypted_(channel_, secrets) {}

// The proxy gets encrypted_ and not channel_; over channel_ the requests would go out
// unenciphered.
std::unique_ptr<IServiceServicios_Async> TServiceNodo::ObtenerServicio() {
    return LibraryNodo::CoServiceServicios_Async(message_, encrypted_);
}

// Sends with `invoke`; when the answer arrives in time, copies what `retrieve` reads into `result`.
template <class Result, class Invoke, class Retrieve>
Result TServiceNodo::call(Result result, const Invoke& invoke, const Retrieve& retrieve) {
    // Reset before the waiting place is asked for, so a busy return reports not_sent and not the
    // outcome of the previous operation.
    outcome_ = RequestOutcome::not_sent;
    // A named local, so the place is held until the function returns, through the wait and the
    // reading of the answer.
    const WaitingPlace place(settings_.waiting_bound);
    if (!place) {
        result.Mensaje = node::kNodoOcupado;
        return result;
    }
    try {
        const auto proxy = ObtenerServicio();
        invoke(*proxy);
        // A request that ended without an answer gets none any more: no need to wait it out.
        if (wait_for_answer(*proxy, AfterTransportFailure::stop_waiting)) {
            // Set before the answer is read, which lets the handler below tell a failure after a
            // reply came from one before it.
            outcome_ = RequestOutcome::answered;
            // The Nested that `retrieve` returns is a temporary that lives to the end of this
            // statement, so the reference from answer() holds while the copy is made.
            node::copy_node_answer(answer(retrieve(*proxy)), result);
        } else {
            // Whether the request had gone out is known once its transfer has ended.
            proxy->abandon();
            // Any other outcome leaves not_sent standing. Either way Mensaje keeps the
            // no-connection text that the result was created with.
            if (proxy->outcome() == RequestOutcome::sent_without_answer) outcome_ = RequestOutcome::sent_without_answer;
        }
    } catch (const std::exception& e) {
        // A reply came that is no answer of the node service (an error reply, one that cannot be
        // read): what it made of the request is not known.
        if (outcome_ == RequestOutcome::answered) outcome_ = RequestOutcome::sent_without_answer;
        // Replaces whatever message the result had, even one just copied from an answer. If
        // sending itself raised, outcome_ is still not_sent here.
        result.Mensaje = node::kExcepcionNodo;
        if (settings_.log_error) settings_.log_error("TServiceNodo", e.what());
    }
    return result;
}

Z_CFD_TRespuestaTimbre TServiceNodo::TimbraXML(const Z_CFD_TFactura& Factura, const std::string& Licencia,
                                               const std::string& Password) {
    // These arguments are prepared before call takes a waiting place, so none is held meanwhile.
    // They also lie outside its try block: an exception raised here reaches the caller and does
    // not become a message in the result. wall_clock must be set, as it is dereferenced without a
    // test.
    const auto token = node::node_call_token(message_.client_id, *settings_.wall_clock);
    const auto account = node::node_account(Licencia, Password);
    const auto factura = node::node_invoice(StampingOperation::TimbraXML, Factura);
    return call(
        node::unanswered_stamp(),
        [&](IServiceServicios_Async& proxy) { proxy.Invoke_CFD_TimbraXML(token, account, factura); },
        [](IServiceServicios_Async& proxy) { return proxy.Retrieve_CFD_TimbraXML(); });
}

Z_CFD_TRespuestaTimbre TServiceNodo::ObtenerTimbre(const Z_CFD_TFactura& Factura, const std::string& Licencia,
                                                   const std::string& Password) {
    const auto token = node::node_call_token(message_.client_id, *settings_.wall_clock);
    const auto account = node::node_account(Licencia, Password);
    // The request carries no XML, only what identifies the invoice; the answer is copied back by
    // the same overload as for TimbraXML.
    const auto parametros = node::node_invoice(StampingOperation::ObtenerTimbre, Factura);
    return call(
        node::unanswered_stamp(),
        [&](IServiceServicios_Async& proxy) { proxy.Invoke_CFD_ObtenerTimbre(token, account, parametros); },
        [](IServiceServicios_Async& proxy) { return proxy.Retrieve_CFD_ObtenerTimbre(); });
}

Z_CFD_TRespuestaGenerica TServiceNodo::CancelaTimbre(const Z_CFD_TFactura& Factura, const std::string& Licencia,
                                                     const std::string& Password) {
    const auto token = node::node_call_token(message_.client_id, *settings_.wall_clock);
    const auto account = node::node_account(Licencia, Password);
    const auto factura = node::node_invoice(StampingOperation::CancelaTimbre, Factura);
    const auto certificado = node::node_certificate(Factura);
    // The service's method here is CFD_CancelaTimbre2, which takes the certificate as a fourth
    // argument. Invoke and Retrieve must name the same method, here as in the other operations.
    return call(
        node::unanswered_generic(),
        [&](IServiceServicios_Async& proxy) { proxy.Invoke_CFD_CancelaTimbre2(token, account, factura, certificado); },
        [](IServiceServicios_Async& proxy) { return proxy.Retrieve_CFD_CancelaTimbre2(); });
}

Z_CFD_TRespuestaGenerica TServiceNodo::SaldoTimbres(const Z_CFD_TFactura& Factura, const std::string& Licencia,
                                                    const std::string& Password) {
    const auto token = node::node_call_token(message_.client_id, *settings_.wall_clock);
    const auto account = node::node_account(Licencia, Password);
    // The caller passes a whole invoice, but only its RFC, Fecha and EstacionID go out.
    const auto parametros = node::node_invoice(StampingOperation::SaldoTimbres, Factura);
    return call(
        node::unanswered_generic(),
        [&](IServiceServicios_Async& proxy) { proxy.Invoke_CFD_SaldoTimbres(token, account, parametros); },
        [](IServiceServicios_Async& proxy) { return proxy.Retrieve_CFD_SaldoTimbres(); });
}

Z_CFD_TRespuestaGenerica TServiceNodo::AcuseCancelacion(const Z_CFD_TFactura& Factura, const std::string& Licencia,
                                                        const std::string& Password) {
    const auto token = node::node_call_token(message_.client_id, *settings_.wall_clock);
    const auto account = node::node_account(Licencia, Password);
    const auto parametros = node::node_invoice(StampingOperation::AcuseCancelacion, Factura);
    // The generic result starts like the one for a cancellation; the type that Retrieve returns
    // then selects the overload that fills XML and UUID.
    return call(
        node::unanswered_generic(),
        [&](IServiceServicios_Async& proxy) { proxy.Invoke_CFD_AcuseCancelacion(token, account, parametros); },
        [](IServiceServicios_Async& proxy) { return proxy.Retrieve_CFD_AcuseCancelacion(); });
}

}  // namespace zelvantas::connectors
