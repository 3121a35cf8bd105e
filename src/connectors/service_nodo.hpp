#pragma once
// TServiceNodo: the connector to the node service, the central service that stamps the electronic
// invoices. The invoicing operations make one per call: have an invoice stamped (TimbraXML),
// recover the stamp of an invoice stamped before (ObtenerTimbre), cancel a stamped invoice
// (CancelaTimbre), ask for an issuer's balance of stamps (SaldoTimbres) or fetch the
// acknowledgment of a cancellation (AcuseCancelacion).
//
// Every request carries a call token made from the connector's client identifier and the current
// time, and the caller's account (Licencia and Password); the connection is enciphered
// (docs/node-channel.md). Each operation waits at most 61 polls of one second for the answer, and
// no longer once its request has ended without one (nothing listening, a dropped connection).
// Without an answer the result stays as created: not accepted, "NO SE PUDO ESTABLECER CONEXION CON
// SERVICIO NODO". An error reply, a reply that cannot be deciphered or opened, or any failure while
// sending or reading leaves the message "EXCEPCION AL CONECTAR CON SERVICIO NODO"; once the request
// has gone out, each of them is an outcome nobody knows, like a missing answer. A call that
// finds every place for a waiting call taken, also after the bound's short wait, is not sent:
// "SERVICIO NODO OCUPADO, INTENTE DE NUEVO". A refusal of the node service is an answer: its text
// is returned unchanged. Nothing is logged: the callers log. After each operation outcome() tells
// what became of its request.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "LibraryNodo_async.hpp"
#include "LibraryZelvantas_types.hpp"
#include "connectors/connector.hpp"
#include "connectors/node/encrypted_channel.hpp"
#include "platform/remoting/request_outcome.hpp"

namespace zelvantas::connectors {

// The configuration key of the node service's central server (host name or address), and its
// default. The port (8000) and the path ("/D4T4") are fixed.
inline constexpr std::string_view kNodoServidorSetting = "NodoServidor";
inline constexpr std::string_view kDefaultNodoServidor = "127.0.0.1";
// How long each operation waits for its answer.
inline constexpr std::chrono::seconds kNodoDeadline{61};

class TServiceNodo final : public TConnector {
public:
    // "http://<NodoServidor>:8000/D4T4" (the key read from `configuration`), 61 polls of one second.
    static ConnectorSettings defaults(const runtime::Configuration& configuration);

    // The channel always hands on the bodies of status-500 replies, which are enciphered like any
    // other. Keys that are not valid fail with Error("EConvertError", ...) naming their setting.
    TServiceNodo(ConnectorSettings settings, const node::NodeChannelSecrets& secrets);

    // A new asynchronous proxy of ServiceServicios over the connector's message and enciphered channel.
    std::unique_ptr<LibraryNodo::IServiceServicios_Async> ObtenerServicio();

    // Each sends the token, the account and the fields of `Factura` that the operation needs
    // (node::node_invoice), and copies the answer as node::copy_node_answer lists.
    LibraryZelvantas::Z_CFD_TRespuestaTimbre TimbraXML(const LibraryZelvantas::Z_CFD_TFactura& Factura,
                                                       const std::string& Licencia, const std::string& Password);
    LibraryZelvantas::Z_CFD_TRespuestaTimbre ObtenerTimbre(const LibraryZelvantas::Z_CFD_TFactura& Factura,
                                                           const std::string& Licencia, const std::string& Password);
    // Also sends the input's certificate (an empty binary when it has none).
    LibraryZelvantas::Z_CFD_TRespuestaGenerica CancelaTimbre(const LibraryZelvantas::Z_CFD_TFactura& Factura,
                                                             const std::string& Licencia, const std::string& Password);
    LibraryZelvantas::Z_CFD_TRespuestaGenerica SaldoTimbres(const LibraryZelvantas::Z_CFD_TFactura& Factura,
                                                            const std::string& Licencia, const std::string& Password);
    LibraryZelvantas::Z_CFD_TRespuestaGenerica AcuseCancelacion(const LibraryZelvantas::Z_CFD_TFactura& Factura,
                                                                const std::string& Licencia,
                                                                const std::string& Password);

    // What became of the last operation's request: answered (an acceptance or a refusal); not sent
    // (nothing listening, a failure before it was written, no place for a waiting call in time);
    // sent without answer (the wait ran out, the connection dropped, an error reply, a reply cut
    // short or under another key): the node service may have acted on it.
    remoting::RequestOutcome outcome() const { return outcome_; }

private:
    template <class Result, class Invoke, class Retrieve>
    Result call(Result result, const Invoke& invoke, const Retrieve& retrieve);

    node::EncryptedChannel encrypted_;
    remoting::RequestOutcome outcome_ = remoting::RequestOutcome::not_sent;
};

}  // namespace zelvantas::connectors
