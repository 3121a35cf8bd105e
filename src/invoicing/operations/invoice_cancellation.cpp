#include "invoicing/operations/invoice_cancellation.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>

#include "connectors/node_for_call.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"
#include "connectors/node/stamping_records.hpp"
#include "connectors/service_turn.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::cancellation {

namespace datasets = data::datasets;
namespace commands = data::commands;
using LibraryZelvantas::Z_TRespuestaMensaje;

namespace {

constexpr std::int32_t kNoExiste = 1, kYaCancelada = 2, kErrorCancelar = 3, kErrorSistema = 4, kErrorSAT = 5,
                       kEnTimbrado = 6, kTimbradoDesconocido = 7, kCancelacionDesconocida = 8;

// Status of an invoice the tax authority cancelled while its database cancellation is pending.
constexpr std::int32_t kCanceladaAnteSAT = 8;

std::string mensaje(std::int32_t codigo, const std::string& bitacora) {
    switch (codigo) {
        case kNoExiste:
            return "ERROR: El Folio que ingreso no existe";
        case kYaCancelada:
            return "ERROR: El folio de la factura que ingreso ya fue cancelado";
        case kErrorCancelar:
            return "ERROR: Se encontro un error al cancelar la factura";
        case kErrorSistema:
            return "ERROR: La factura se cancelo con éxito ante el SAT, pero se encontró un error al cancelarla "
                   "en sistema";
        case kErrorSAT:
            // Line feed before carriage return: the clients show the text as it comes.
            return "ERROR: Se encontro un error al cancelar la factura ante el SAT.\n\rBitacora: " + bitacora;
        case kEnTimbrado:
            return "ERROR: La factura se encuentra en proceso de timbrado";
        case kTimbradoDesconocido:
            return "ERROR: El timbrado de la factura tiene resultado desconocido; timbrela de nuevo antes de "
                   "cancelarla";
        case kCancelacionDesconocida:
            return "ERROR: RESULTADO DE LA CANCELACION ANTE EL SAT DESCONOCIDO, CONCILIAR CON EL NODO: SE CONSULTARA "
                   "EL ACUSE AL NODO ANTES DE ENVIARLA DE NUEVO";
        default:
            return "";
    }
}

// The issuer's key carried in the RFC argument: a whole decimal number, nothing else.
std::int32_t razon_social_id(const std::string& text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || error != std::errc() || end != last) {
        throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid integer value");
    }
    return value;
}

enum class Version { CFD22, CFDI32, Other };

Version version_of(double version) {
    switch (std::lround(version * 10)) {
        case 22:
            return Version::CFD22;
        case 32:
            return Version::CFDI32;
        default:
            return Version::Other;
    }
}

// The key of the invoice to cancel: the argument when above 0, else that of the invoice of the
// issuer, series and folio (0 when there is none).
std::int32_t invoice_key(CallContext& context, std::int32_t Folio, const std::string& Serie, const std::string& RFC,
                         std::int32_t FacturaID) {
    if (FacturaID > 0) return FacturaID;
    auto busca = context.dataset(datasets::FE_BuscaDatosFactura);
    busca.param("FacturaID", FacturaID)
        .param("RazonSocialID", razon_social_id(RFC))
        .param("Serie", Serie)
        .param("Folio", Folio)
        .open();
    return busca.eof() ? 0 : busca.as_integer("FacturaID");
}

// The invoice as the cancellation reads it.
struct Invoice {
    bool found = false;
    std::int32_t FacturaID = 0;
    bool Cancelada = false;
    Version version = Version::Other;
    std::string UUID;  // "0" without a stamp
    std::string RFC;   // the issuer's
    std::int32_t Status = 0;
    std::string Certificado;  // the issuer's blob, its bytes as stored
    bool CancelacionEnviada = false;  // a cancellation sent before has an unknown outcome
};

Invoice read_invoice(CallContext& context, std::int32_t FacturaID) {
    Invoice invoice;
    auto busca = context.dataset(datasets::FE_BuscaDatosFactura);
    busca.param("FacturaID", FacturaID).param("RazonSocialID", 0).param("Serie", "").param("Folio", 0).open();
    if (busca.eof()) return invoice;
    invoice.found = true;
    invoice.FacturaID = busca.as_integer("FacturaID");
    invoice.Cancelada = busca.as_boolean("Cancelada");
    invoice.version = version_of(busca.as_double("Version"));
    invoice.UUID = busca.as_text("UUID");
    invoice.RFC = busca.as_text("RFC");
    invoice.Status = busca.as_integer("Status");
    invoice.Certificado = busca.as_text("Certificado");
    invoice.CancelacionEnviada = busca.as_boolean("CancelacionEnviada");
    return invoice;
}

// The database cancellation, in one transaction: false (and nothing changed) when the invoice is
// not live, has payments applied, or any statement fails. `check` is the check of the invoice's
// version (spEliminaFactura or spEliminaFactura1). The invoice's movement is locked before the
// check: a payment being applied to it is waited for and counted, and one that comes later waits
// until the balance lines are gone or kept.
bool cancel_in_database(CallContext& context, std::string_view check, std::int32_t FacturaID) {
    try {
        runtime::Transaction transaction(context);
        context.dataset(datasets::spEliminaFactura_BloqueaMovimiento).param("FacturaID", FacturaID).open();
        auto factura = context.dataset(check);
        factura.param("FacturaID", FacturaID).open();
        if (factura.eof()) return false;
        const std::int32_t MovimientoID = factura.as_integer("MovimientoID");
        const double abonos = factura.as_double("Abonos");
        factura.close();
        if (abonos != 0) return false;

        context.command(commands::spEliminaFactura_BorraMovimiento).param("MovimientoID", MovimientoID).execute();
        context.command(commands::spEliminaFactura_BorraSaldoDocumento).param("MovimientoID", MovimientoID).execute();
        context.command(commands::spEliminaFactura_LiberaConsumos).param("FacturaID", FacturaID).execute();
        // Last, and only while the invoice is still live: a call that lost the race to another
        // changes nothing here and rolls its own deletions back.
        const std::int64_t marked = context.command(commands::spEliminaFactura_MarcaCancelada)
                                        .param("FacturaID", FacturaID)
                                        .param("FechaCancelacion", data::DateTime{to_ole_date(context.now())})
                                        .execute();
        if (marked != 1) return false;
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        // A failed statement undoes the whole step; the caller answers with its code.
        context.log_error("EliminaFactura", e.what());
        return false;
    }
}

// The code of an invoice that cannot be cancelled while a stamp request of it is out
// (kEnTimbrado) or of unknown outcome (kTimbradoDesconocido): the node service may stamp it, and a
// cancelled invoice must not carry a live stamp. 0 otherwise.
std::int32_t stamping_code(CallContext& context, std::int32_t FacturaID) {
    auto estado = context.dataset(datasets::Factura_EstadoTimbrado);
    estado.param("FacturaID", FacturaID).open();
    switch (estado.eof() ? 0 : estado.as_integer("Estado")) {
        case 1: return kEnTimbrado;
        case 2: return kTimbradoDesconocido;
        default: return 0;
    }
}

// What the node service made of the invoice's cancellation before the tax authority: its request
// went out without an answer, or it was accepted, or refused (also when it was never sent).
struct NodeCancellation {
    remoting::RequestOutcome request = remoting::RequestOutcome::answered;
    bool accepted = false;
    std::string bitacora;  // the node service's or the connector's text of a refusal
};

void record_cancellation_answered(CallContext& context, std::int32_t FacturaID) {
    context.command(commands::Factura_CancelacionContestada).param("FacturaID", FacturaID).execute();
}

// Has the node service cancel the stamped invoice. The request is recorded before it goes out and
// stays recorded when no answer comes back: then the next call first asks the node service for the
// acknowledgment of that cancellation, and sends a request again only when it has none.
NodeCancellation cancel_at_node(CallContext& context, const Invoice& invoice) {
    using remoting::RequestOutcome;
    const NodeCancellation unknown{RequestOutcome::sent_without_answer, false, {}};
    const NodeCancellation accepted{RequestOutcome::answered, true, {}};
    LibraryZelvantas::Z_CFD_TFactura solicitud;
    solicitud.RFC = invoice.RFC;
    solicitud.UUID = invoice.UUID;
    const runtime::TServerDataModule& settings = context.settings();
    if (invoice.CancelacionEnviada) {
        context.release_connection();  // none is held while the node service answers
        connectors::TServiceNodo nodo = connectors::node_connector(context);
        const auto acuse = nodo.AcuseCancelacion(solicitud, settings.V2Licencia, settings.V2Token);
        // The cancellation sent before stays of unknown outcome until the acknowledgment says.
        if (nodo.outcome() != RequestOutcome::answered) return unknown;
        if (acuse.Accepted) return accepted;
    }
    solicitud.Cert = remoting::Nested<remoting::Binary>(invoice.Certificado);
    context.command(commands::Factura_RegistraEnvioCancelacion).param("FacturaID", invoice.FacturaID).execute();
    context.release_connection();
    connectors::TServiceNodo nodo = connectors::node_connector(context);
    const auto respuesta = nodo.CancelaTimbre(solicitud, settings.V2Licencia, settings.V2Token);
    if (nodo.outcome() == RequestOutcome::sent_without_answer) return unknown;
    if (respuesta.Accepted) return accepted;
    // Refused, or never sent: nothing to settle.
    record_cancellation_answered(context, invoice.FacturaID);
    return {nodo.outcome(), false, respuesta.Mensaje};
}

}  // namespace

Z_TRespuestaMensaje EliminaFactura(CallContext& context, std::int32_t Folio, const std::string& Serie,
                                   const std::string& RFC, std::int32_t FacturaID) {
    Z_TRespuestaMensaje result;
    result.Accepted = false;
    result.Codigo = 0;

    // One cancellation of an invoice at a time in this server: a second call waits (holding no
    // pooled connection, and one of the node service's places) and then finds it cancelled, so the
    // node service is not asked twice. Between servers the database step's conditional mark still
    // decides. A call that finds none of the node's places free in time is told the node is busy.
    const std::int32_t clave = invoice_key(context, Folio, Serie, RFC, FacturaID);
    std::optional<connectors::ServiceTurn> one_at_a_time;
    if (clave > 0) {
        context.release_connection();
        one_at_a_time.emplace(*context.environment().call_locks, "EliminaFactura " + std::to_string(clave),
                              context.environment().siblings.node, connectors::kNodoDeadline);
        if (!*one_at_a_time) {
            result.Codigo = kErrorSAT;
            result.Mensaje = mensaje(kErrorSAT, std::string(connectors::node::kNodoOcupado));
            return result;
        }
    }

    const Invoice invoice = clave > 0 ? read_invoice(context, clave) : Invoice{};
    if (!invoice.found) {
        result.Codigo = kNoExiste;
    } else if (invoice.Cancelada && invoice.Status != kCanceladaAnteSAT) {
        result.Codigo = kYaCancelada;
    } else {
        result.Codigo = stamping_code(context, invoice.FacturaID);
    }
    const std::int32_t factura = invoice.FacturaID;
    // An invoice without a stamp never goes to the node service.
    const std::int32_t status = invoice.UUID == "0" ? kCanceladaAnteSAT : invoice.Status;

    if (result.Codigo == 0) {
        if (invoice.version == Version::CFDI32) {
            const NodeCancellation node = status == kCanceladaAnteSAT
                                              ? NodeCancellation{remoting::RequestOutcome::answered, true, {}}
                                              : cancel_at_node(context, invoice);
            if (node.request == remoting::RequestOutcome::sent_without_answer) {
                result.Codigo = kCancelacionDesconocida;
            } else if (!node.accepted) {
                result.Codigo = kErrorSAT;
                result.Mensaje = mensaje(kErrorSAT, node.bitacora);
            } else if (!cancel_in_database(context, datasets::spEliminaFactura1, factura)) {
                // A stamp request that took the invoice meanwhile refused the mark: nothing was
                // cancelled anywhere.
                result.Codigo = stamping_code(context, factura);
                if (result.Codigo == 0) {
                    result.Codigo = kErrorSistema;
                    context.command(commands::spUpdateStatusFactura)
                        .param("Status", kCanceladaAnteSAT)
                        .param("FacturaID", factura)
                        .execute();
                    record_cancellation_answered(context, factura);
                }
            }
        } else {
            // A CFD 2.2, and a document of any other version (a CFD 2.0 is never stamped either),
            // is cancelled in the database only.
            if (!cancel_in_database(context, datasets::spEliminaFactura, factura)) result.Codigo = kErrorCancelar;
        }
    }

    result.Accepted = result.Codigo == 0;
    if (result.Codigo != kErrorSAT) result.Mensaje = mensaje(result.Codigo, "");
    return result;
}

}  // namespace zelvantas::invoicing::cancellation
