#pragma once
// What becomes of a CFDI sent to the node service for its stamp. The document is recorded in its
// row (Factura.XMLEnviado) under the stamping claim before the request goes out, and stays there
// while the outcome is unknown: the request reached the node service and no answer came back (the
// wait ran out, the connection dropped), or the server stopped while waiting. A request that never
// went out (nothing listening, the node service's places all taken) leaves the invoice as a
// refusal does, ready to be stamped again. An acceptance without the stamped document is kept as
// sent too: the node service stamped it, so the stamp must be fetched, and nothing is recorded
// in place of the sealed document. Such an invoice is never built or sealed again, and cannot be
// cancelled: the node service may have stamped that document. The next stamping of it first asks
// the node service for the stamp of its issuer, series and folio, and only when it has none sends
// the same document, byte for byte, again.
//
// A stamp is recorded in the row before the stamped document replaces the invoice's file; a stamp
// that arrives for an invoice cancelled meanwhile is recorded all the same, and a line of
// "ZelvantasErrorFacturas.txt" asks for its cancellation before the tax authority.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "invoicing/document/invoice_model.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::stamp_outcome {

inline constexpr const char* kInvoiceRecoveryLog = "ZelvantasErrorFacturas.txt";

// The answer (not accepted, Codigo 1) of a stamp request whose outcome is unknown.
LibraryZelvantas::Z_TRespuestaMensaje unknown_stamp();

// The answer's text for a stamp accepted without the stamped document.
inline constexpr const char* kSinDocumento = "ERROR: El servicio nodo no devolvió el documento timbrado";

// Whether an answer carries a stamp that can be recorded: accepted, with the stamped document (once
// recorded it is the invoice's only copy, so an acceptance without it replaces nothing).
bool stamp_with_document(const LibraryZelvantas::Z_CFD_TRespuestaTimbre& timbre);

// A request to the node service about the invoice `FacturaID` of that issuer, series and folio;
// the document and its date are added for a stamp.
LibraryZelvantas::Z_CFD_TFactura stamp_request(std::int32_t FacturaID, const std::string& RFC, const std::string& Serie,
                                               std::int32_t Folio);

// Records, under the caller's claim, the sealed document about to be sent: the document, its date,
// original string, seal and certificate number.
void record_sent(runtime::CallContext& context, std::int32_t FacturaID, const model::FE_TFactura& sealed);

// Records the accepted stamp in the row (the document of unknown outcome ends with it), then
// stamp_recorded.
void record_stamp(runtime::CallContext& context, std::int32_t FacturaID,
                  const LibraryZelvantas::Z_CFD_TRespuestaTimbre& timbre, const std::filesystem::path& file);

// The stamp in the invoice's row (UpdateGuardaTimbre), which also ends a document of unknown outcome.
void save_stamp(runtime::CallContext& context, std::int32_t FacturaID,
                const LibraryZelvantas::Z_CFD_TRespuestaTimbre& timbre);

// What follows a stamp recorded in the row: the recovery line of an invoice cancelled meanwhile,
// then the stamped document written to `file`. A file that cannot be written is logged: the row
// holds the document.
void stamp_recorded(runtime::CallContext& context, std::int32_t FacturaID, const std::string& UUID,
                    const std::filesystem::path& file, const std::string& xml);

// True when the invoice has a document of unknown stamp outcome.
bool has_unknown_stamp(runtime::CallContext& context, std::int32_t FacturaID);

// When the invoice has a document of unknown stamp outcome: claims it, asks the node service for
// its stamp and, when it has none, sends the same document again; the answer. Nothing (the caller
// builds the document) when the invoice has none.
std::optional<LibraryZelvantas::Z_TRespuestaMensaje> resume_unknown_stamp(runtime::CallContext& context,
                                                                           std::int32_t FacturaID);

}  // namespace zelvantas::invoicing::stamp_outcome
