/*
 * Keeps track of stamping requests whose outcome is not known and settles them without making a
 * second document. A non-empty sent XML in the database marks such an invoice, so the state
 * outlives the call that sent it. Settling takes the invoice's claim, asks the node service for an
 * existing stamp, and sends the same document again only if there is none. A stamp that arrives
 * with its document is saved first; the cancellation notice and the file follow.
 */
#include "invoicing/operations/stamp_outcome.hpp"

#include "connectors/node_for_call.hpp"
#include "invoicing/document/invoice_files.hpp"
#include "invoicing/operations/stamping_claim.hpp"
#include "platform/data/connection.hpp"
#include "runtime/failure_log.hpp"
#include "runtime/log_formats.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::stamp_outcome {

namespace {

using LibraryZelvantas::Z_CFD_TFactura;
using LibraryZelvantas::Z_CFD_TRespuestaTimbre;
using LibraryZelvantas::Z_TRespuestaMensaje;

// The document of unknown stamp outcome and what names the invoice at the node service.
struct SentDocument {
    std::string XML;  // empty: none
    std::string RFC;
    std::string Serie;
    std::int32_t Folio = 0;
    double Fecha = 0;
};

// No row and an empty XML mean the same to callers: nothing is pending.
SentDocument read_sent(runtime::CallContext& context, std::int32_t FacturaID) {
    auto row = context.dataset(data::datasets::Factura_TimbreEnviado);
    row.param("FacturaID", FacturaID).open();
    if (row.eof()) return {};
    // The values fill SentDocument by position. RFC and Serie are both strings, so reordering the
    // struct's fields would swap them without a compile error.
    return {row.as_text("XMLEnviado"), row.as_text("RFC"), row.as_text("Serie"), row.as_integer("Folio"),
            row.as_date_time("Fecha")};
}

// A stamp recorded for an invoice that was cancelled meanwhile: the tax authority holds a live
// CFDI that a person must cancel there.
void report_if_cancelled(runtime::CallContext& context, std::int32_t FacturaID, const std::string& UUID) {
    auto row = context.dataset(data::datasets::FE_FacturaPendienteXTimbrar);
    row.param("FacturaID", FacturaID).open();
    // Reached once the stamp is already saved; an invoice that is not cancelled, or has no row,
    // needs no notice.
    if (row.eof() || !row.as_boolean("Cancelada")) return;
    runtime::write_recovery_line(
        context, kInvoiceRecoveryLog,
        runtime::format_text("%s -> Timbrado - FacturaID: %d | Serie: %s | Folio: %d | UUID: %s ( La factura se "
                             "cancelo mientras se timbraba: cancele el UUID ante el SAT ) ",
                             runtime::log_time_stamp(context.now()), FacturaID, row.as_text("Serie"),
                             row.as_integer("Folio"), UUID));
}

// The answer when the node service did not answer a request about a document of unknown outcome,
// which stays so: the unknown outcome once more, or why the request was not sent.
Z_TRespuestaMensaje not_answered(const connectors::TServiceNodo& nodo, const std::string& message) {
    // Only a request that left without an answer repeats the unknown outcome. For other failures
    // the connector's message is the more exact reason.
    if (nodo.outcome() == remoting::RequestOutcome::sent_without_answer) return unknown_stamp();
    Z_TRespuestaMensaje respuesta;
    respuesta.Codigo = 1;
    respuesta.Mensaje = message;
    return respuesta;
}

}  // namespace

Z_TRespuestaMensaje unknown_stamp() {
    Z_TRespuestaMensaje respuesta;
    respuesta.Codigo = 1;
    respuesta.Mensaje = "ERROR: RESULTADO DEL TIMBRADO DESCONOCIDO, CONCILIAR CON EL NODO: LA SOLICITUD LLEGO SIN "
                        "RESPUESTA, SE CONSULTARA EL TIMBRE AL NODO ANTES DE ENVIARLA DE NUEVO";
    return respuesta;
}

// Both parts are needed: an accepted answer without XML gives no document to save, so it does not
// count as a stamp.
bool stamp_with_document(const Z_CFD_TRespuestaTimbre& timbre) { return timbre.Accepted && !timbre.XML.empty(); }

// These fields are enough to ask for an existing stamp; sending a document needs its XML and Fecha
// added.
Z_CFD_TFactura stamp_request(std::int32_t FacturaID, const std::string& RFC, const std::string& Serie,
                             std::int32_t Folio) {
    Z_CFD_TFactura solicitud;
    solicitud.RFC = RFC;
    solicitud.FacturaID = FacturaID;
    solicitud.Serie = Serie;
    solicitud.Folio = Folio;
    return solicitud;
}

// Keeps the sealed document together with its seal data, since resuming sends the stored XML again
// instead of sealing a new one.
void record_sent(runtime::CallContext& context, std::int32_t FacturaID, const model::FE_TFactura& sealed) {
    context.command(data::commands::Factura_RegistraEnvioTimbrado)
        .param("FacturaID", FacturaID)
        .param("XML", sealed.XML)
        .param("Fecha", data::DateTime{sealed.Fecha})
        .param("CadenaOriginal", sealed.CadenaOriginal)
        .param("SelloDigital", sealed.Sello)
        .param("NoCertificado", sealed.NoCertificado)
        .execute();
}

void record_stamp(runtime::CallContext& context, std::int32_t FacturaID, const Z_CFD_TRespuestaTimbre& timbre,
                  const std::filesystem::path& file) {
    // The database comes first: whatever fails afterwards, the stamp is already kept.
    save_stamp(context, FacturaID, timbre);
    stamp_recorded(context, FacturaID, timbre.UUID, file, timbre.XML);
}

void save_stamp(runtime::CallContext& context, std::int32_t FacturaID, const Z_CFD_TRespuestaTimbre& timbre) {
    context.command(data::commands::UpdateGuardaTimbre)
        .param("SelloSAT", timbre.SelloSAT)
        .param("NoCertificadoSAT", timbre.NoCertificadoSAT)
        .param("SelloCFD", timbre.SelloCFD)
        .param("FechaTimbrado", data::DateTime{timbre.FechaTimbrado})
        .param("UUID", timbre.UUID)
        .param("CadenaTimbre", timbre.CadenaTimbre)
        .param("XML", timbre.XML)
        .param("FacturaID", FacturaID)
        .execute();
}

void stamp_recorded(runtime::CallContext& context, std::int32_t FacturaID, const std::string& UUID,
                    const std::filesystem::path& file, const std::string& xml) {
    report_if_cancelled(context, FacturaID, UUID);
    // A file that cannot be written is logged and not raised, because the stamp is already
    // recorded and an error here would make a stamped invoice look failed. The cancellation notice
    // above is outside this protection.
    try {
        files::save_invoice_file(file, xml);
    } catch (const std::exception& e) {
        context.log_error("The stamped document's file of invoice " + std::to_string(FacturaID), e.what());
    }
}

bool has_unknown_stamp(runtime::CallContext& context, std::int32_t FacturaID) {
    return !read_sent(context, FacturaID).XML.empty();
}

std::optional<Z_TRespuestaMensaje> resume_unknown_stamp(runtime::CallContext& context, std::int32_t FacturaID) {
    // An empty optional tells the caller that nothing is pending and it may go on; a value is the
    // final answer for this call. This first look avoids taking a claim for the ordinary invoice.
    if (!has_unknown_stamp(context, FacturaID)) return std::nullopt;
    // Held until the function returns, across both node requests and the recording, so two callers
    // cannot send the same document at once.
    StampingClaim claim(context, FacturaID);
    if (!claim.held()) return not_claimed(context, FacturaID);
    // Read again under the claim: another caller may have settled it meanwhile.
    const SentDocument sent = read_sent(context, FacturaID);
    if (sent.XML.empty()) return std::nullopt;

    Z_CFD_TFactura solicitud = stamp_request(FacturaID, sent.RFC, sent.Serie, sent.Folio);
    const runtime::TServerDataModule& settings = context.settings();
    context.release_connection();  // none is held while the node service answers
    connectors::TServiceNodo nodo = connectors::node_connector(context);
    Z_CFD_TRespuestaTimbre timbre = nodo.ObtenerTimbre(solicitud, settings.V2Licencia, settings.V2Token);
    // Without an answer it is unknown whether a stamp exists, so sending again at this point could
    // stamp twice.
    if (nodo.outcome() != remoting::RequestOutcome::answered) return not_answered(nodo, timbre.Mensaje);
    if (!stamp_with_document(timbre)) {
        // The node service has no stamp of it: the same document goes again, never a new one.
        solicitud.XML = sent.XML;
        solicitud.Fecha = sent.Fecha;
        timbre = nodo.TimbraXML(solicitud, settings.V2Licencia, settings.V2Token);
        if (nodo.outcome() != remoting::RequestOutcome::answered) return not_answered(nodo, timbre.Mensaje);
        if (!stamp_with_document(timbre)) {
            // A refusal of that document settles nothing: it may be stamped under another request.
            Z_TRespuestaMensaje respuesta;
            respuesta.Codigo = 1;
            // An accepted answer reaches this point only when its XML is empty, and then gets the
            // fixed text; a refusal passes on the node's own message. Nothing is recorded either
            // way, so a later call starts again by asking for the stamp.
            respuesta.Mensaje = timbre.Accepted ? kSinDocumento : timbre.Mensaje;
            return respuesta;
        }
    }
    // The path is built from the date, series and folio stored with the sent document, not from
    // today: one sent on 31 January and settled on 2 February is filed under its January date.
    record_stamp(context, FacturaID, timbre,
                 files::invoice_file(context, sent.Fecha, sent.Serie, sent.Folio, files::kDocumento));
    Z_TRespuestaMensaje respuesta;
    respuesta.Accepted = true;
    return respuesta;
}

}  // namespace zelvantas::invoicing::stamp_outcome
