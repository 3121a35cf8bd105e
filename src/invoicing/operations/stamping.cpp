#include "invoicing/operations/stamping.hpp"

#include <string>

#include "connectors/node_for_call.hpp"
#include "invoicing/document/invoice_files.hpp"
#include "invoicing/operations/electronic_invoice.hpp"
#include "invoicing/operations/stamp_outcome.hpp"
#include "platform/system/codepage.hpp"
#include "connectors/node/stamping_records.hpp"
#include "connectors/service_turn.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::stamping {

namespace datasets = data::datasets;
namespace commands = data::commands;
using LibraryZelvantas::Z_CFD_TFactura;
using LibraryZelvantas::Z_CFD_TRespuestaSaldo;
using LibraryZelvantas::Z_TRespuestaMensaje;
using connectors::node_connector;
using connectors::TServiceNodo;

namespace {

constexpr const char* kNoEncontrada = "ERROR: La factura no se encontro";
constexpr const char* kNoEsCFDI = "ERROR: La factura no es un CFDI";
constexpr const char* kCancelada = "ERROR: La factura esta cancelada.";
constexpr const char* kYaTimbrada = "ERROR: La factura ya se encuentra timbrada.";
constexpr const char* kSelloSinUUID = "ERROR: La factura tiene sello SAT sin UUID; recupere el timbre";
constexpr const char* kNoTimbrada = "ERROR: La factura no se encuentra timbrada";
constexpr const char* kNoCancelada = "ERROR: La factura no esta cancelada";
constexpr const char* kAcuseExiste = "ERROR: El acuse de cancelación ya existe";
constexpr const char* kSinEmisores = "ERROR: NO HAY NINGUN EMISOR CFDI REGISTRADO";
// The generation's own refusal of a series that cannot name a file.
constexpr const char* kSerieArchivo = "ERROR: Serie no valida para el archivo";

// Versions are compared as the column's text.
constexpr std::string_view kCFDI = "3.2";

// An invoice as the stamping operations test it. The stamp columns count as missing when NULL or
// empty (a stored invoice's UUID starts empty).
struct Pendiente {
    bool found = false;
    std::int32_t FacturaID = 0;
    std::string Version, SelloSAT, UUID, RFC, Serie, AcuseCancelacion;
    bool Cancelada = false;
    std::int32_t Folio = 0;
    double Fecha = 0;
};

Pendiente read_pending(CallContext& context, std::int32_t FacturaID) {
    auto row = context.dataset(datasets::FE_FacturaPendienteXTimbrar);
    row.param("FacturaID", FacturaID).open();
    Pendiente p;
    if (row.eof()) return p;
    p.found = true;
    p.FacturaID = row.as_integer("FacturaID");
    p.Version = row.as_text("Version");
    p.SelloSAT = row.as_text("SelloSAT");
    p.UUID = row.as_text("UUID");
    p.Cancelada = row.as_boolean("Cancelada");
    p.Folio = row.as_integer("Folio");
    p.Serie = row.as_text("Serie");
    p.RFC = row.as_text("RFC");
    p.AcuseCancelacion = row.as_text("AcuseCancelacion");
    p.Fecha = row.as_date_time("Fecha");
    return p;
}

// The tests shared by stamping and recovering: the refusal's text, empty when the invoice passes.
std::string stamping_refusal(const Pendiente& p) {
    if (p.Version != kCFDI) return kNoEsCFDI;  // also an invoice that does not exist
    if (p.Cancelada) return kCancelada;
    if (!p.UUID.empty()) return kYaTimbrada;
    return {};
}

Z_TRespuestaMensaje refused(std::string mensaje) {
    Z_TRespuestaMensaje respuesta;
    respuesta.Mensaje = std::move(mensaje);
    return respuesta;
}

}  // namespace

Z_TRespuestaMensaje CFDI_TimbraFactura(CallContext& context, std::int32_t FacturaID) {
    // The calls for one invoice take their turn, so that two callers cannot both have it stamped
    // (two fiscal documents for one invoice). A call waiting for its turn holds no connection and
    // one of the node service's places: when none comes free in time it is told the node is busy.
    context.release_connection();
    const connectors::ServiceTurn turn(*context.environment().call_locks,
                                       "CFDI_TimbraFactura " + std::to_string(FacturaID),
                                       context.environment().siblings.node, connectors::kNodoDeadline);
    if (!turn) return refused(std::string(connectors::node::kNodoOcupado));
    const Pendiente p = read_pending(context, FacturaID);
    if (std::string refusal = stamping_refusal(p); !refusal.empty()) return refused(std::move(refusal));
    // A tax authority seal without its UUID means the node service stamped the document: a second
    // stamp would be a second fiscal document for one invoice.
    if (!p.SelloSAT.empty()) return refused(kSelloSinUUID);
    // An empty key: the generation uses the IEPS crediting key stored with the invoice.
    return generation::GeneraFacturaElectronica(context, FacturaID, "");
}

Z_TRespuestaMensaje CFDI_RecuperaTimbre(CallContext& context, std::int32_t FacturaID) {
    const Pendiente p = read_pending(context, FacturaID);
    if (std::string refusal = stamping_refusal(p); !refusal.empty()) return refused(std::move(refusal));
    if (!files::SerieValidaParaArchivo(p.Serie)) return refused(kSerieArchivo);

    const Z_CFD_TFactura solicitud = stamp_outcome::stamp_request(FacturaID, p.RFC, p.Serie, p.Folio);
    const runtime::TServerDataModule& settings = context.settings();
    context.release_connection();  // none is held while the node service answers
    const auto timbre = node_connector(context).ObtenerTimbre(solicitud, settings.V2Licencia, settings.V2Token);
    if (!timbre.Accepted) return refused(timbre.Mensaje);
    if (!stamp_outcome::stamp_with_document(timbre)) return refused(stamp_outcome::kSinDocumento);

    // The stamped document replaces the sealed one on disk first: should that fail, the row still
    // has no stamp and the recovery can be asked for again.
    files::save_invoice_file(files::invoice_file(context, p.Fecha, p.Serie, p.Folio, files::kDocumento), timbre.XML);
    stamp_outcome::save_stamp(context, FacturaID, timbre);
    Z_TRespuestaMensaje respuesta;
    respuesta.Accepted = true;
    return respuesta;
}

Z_CFD_TRespuestaSaldo CFDI_SaldoTimbres(CallContext& context) {
    Z_CFD_TRespuestaSaldo respuesta;
    respuesta.Auth.get();
    auto& lista = respuesta.Lista.get();

    std::vector<std::string> emisores;
    {
        auto issuers = context.dataset(datasets::FE_EmisoresCFDI);
        for (issuers.open(); !issuers.eof(); issuers.next()) emisores.push_back(issuers.as_text("RFC"));
    }
    if (!emisores.empty()) {
        const runtime::TServerDataModule& settings = context.settings();
        context.release_connection();
        TServiceNodo nodo = node_connector(context);
        Z_CFD_TFactura solicitud;
        for (const std::string& rfc : emisores) {
            solicitud.RFC = rfc;
            const auto saldo = nodo.SaldoTimbres(solicitud, settings.V2Licencia, settings.V2Token);
            LibraryZelvantas::Z_CFD_TRFCDatos datos;
            datos.RFC = rfc;
            datos.Saldo = saldo.Saldo;
            datos.Accepted = saldo.Accepted;
            datos.Mensaje = saldo.Mensaje;
            lista.push_back(std::move(datos));
        }
    }
    if (lista.empty()) respuesta.Auth->Mensaje = kSinEmisores;
    return respuesta;
}

Z_TRespuestaMensaje CFDI_AcuseCancelacion(CallContext& context, std::int32_t FacturaID) {
    const Pendiente p = read_pending(context, FacturaID);
    if (!p.found) return refused(kNoEncontrada);
    if (p.Version != kCFDI) return refused(kNoEsCFDI);
    // Stamped before cancelled: a cancelled invoice that never had a stamp has no acknowledgment.
    if (p.UUID.empty()) return refused(kNoTimbrada);
    if (!p.Cancelada) return refused(kNoCancelada);
    if (!p.AcuseCancelacion.empty()) return refused(kAcuseExiste);
    if (!files::SerieValidaParaArchivo(p.Serie)) return refused(kSerieArchivo);

    Z_CFD_TFactura solicitud;
    solicitud.RFC = p.RFC;
    solicitud.UUID = p.UUID;
    const runtime::TServerDataModule& settings = context.settings();
    context.release_connection();
    const auto acuse = node_connector(context).AcuseCancelacion(solicitud, settings.V2Licencia, settings.V2Token);
    if (!acuse.Accepted) return refused(acuse.Mensaje);

    // The file holds the acknowledgment's own bytes, the Windows-1252 text the node service sent
    // (the server keeps text as UTF-8, and the way back is exact). It is written before the row
    // records it: a failed write records nothing, and the next call fetches it again.
    files::save_invoice_file(files::invoice_file(context, p.Fecha, p.Serie, p.Folio, files::kAcuseCancelacion),
                             codepage::utf8_to_cp1252(acuse.XML));
    context.command(commands::spUpdateRegistraAcuseCancelacion)
        .param("FacturaID", FacturaID)
        .param("Acuse", acuse.XML)
        .execute();
    Z_TRespuestaMensaje respuesta;
    respuesta.Accepted = true;
    return respuesta;
}

}  // namespace zelvantas::invoicing::stamping
