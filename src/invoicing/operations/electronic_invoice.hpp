#pragma once
// The electronic document of a stored invoice: reads the invoice with its series, issuer,
// customer and lines, fills the invoice model with the header, parties, lines, taxes and the
// complements its kind and customer call for, has it built, sealed and saved as
// xml/<ddmmyyyy>/<Serie>-<Folio>.xml (inside the server's working folder), has a CFDI 3.2 document
// stamped by the node service and records the document and the stamp in the invoice row.
//
// Answers (Z_TRespuestaMensaje):
// - Accepted, Codigo 0: sealed (and, for 3.2, stamped);
// - not accepted, Codigo 0, the seal's message: the seal failed; the document is saved and
//   recorded, and not sent for stamping;
// - not accepted, Codigo 1, the node service's message: the stamp was refused or did not come;
//   the sealed document is saved and recorded, without a stamp;
// - not accepted, Codigo 2: the invoice cannot make a valid document (no data, no consumptions
//   for the fuel complement, a missing INE parameter, an unsupported version, a complement the
//   version has no room for, a series that cannot name a file, a CFDI that another caller is
//   having stamped at this moment or that has its stamp by now); nothing is written.
// A CFDI is claimed in its row (Factura.TimbrandoDesde) before its document is built, and the
// claim ends when the document is recorded (or the call ends without it), so two callers, on one
// server or on several sharing the database, never have one invoice stamped twice; the claim of
// a server that stopped half-way runs out after ten minutes.
// A certificate file that is missing or unreadable, and a failed statement, raise.
#include <cstdint>
#include <string>
#include <string_view>

#include "LibraryZelvantas_types.hpp"
#include "invoicing/document/invoice_files.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::generation {

using runtime::CallContext;

LibraryZelvantas::Z_TRespuestaMensaje GeneraFacturaElectronica(CallContext& context, std::int32_t FacturaID,
                                                               const std::string& TAR);

// The value of the INE parameter `name` in the customer's parameters: the attribute Valor of the
// first empty element <INE Campo="name" Valor="..."/> (names compare exactly); empty without one.
std::string ComplementoParametro(std::string_view parametros, std::string_view name);

// True when `tar` is one of the IEPS crediting keys of the tax authority's catalogue.
bool TARValida(std::string_view tar);

// The series test of the invoice files, where it is used.
using files::SerieValidaParaArchivo;

}  // namespace zelvantas::invoicing::generation
