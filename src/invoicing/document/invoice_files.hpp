#pragma once
// The files of an invoice's electronic documents, xml/<ddmmyyyy>/<Serie>-<Folio><ending> inside
// the server's working folder: the document itself (".xml"), its cancellation acknowledgment
// (" AcuseCancelacion.xml"). The series comes from the database and names a file, so only a series
// that cannot leave the day's folder is accepted; every file is written through a temporary file
// renamed into place, so a reader never sees half a document.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::files {

// The ending of an invoice's document file and of its cancellation acknowledgment.
inline constexpr std::string_view kDocumento = ".xml";
inline constexpr std::string_view kAcuseCancelacion = " AcuseCancelacion.xml";

// True when a series can name the invoice's file: letters, digits, "-", "_" and blanks only.
bool SerieValidaParaArchivo(std::string_view serie);

// The day's folder name of an OLE date, "ddmmyyyy".
std::string CarpetaDelDia(double fecha);

// `relative` inside the server's working folder (the process's when none is set).
std::filesystem::path in_working_folder(const runtime::CallContext& context, const std::string& relative);

// <working folder>/xml/<ddmmyyyy of fecha>/<serie>-<folio><ending>. The series must have passed
// SerieValidaParaArchivo.
std::filesystem::path invoice_file(const runtime::CallContext& context, double fecha, std::string_view serie,
                                   std::int32_t folio, std::string_view ending);

// Writes `bytes` as they are to `path`: the missing folders made, a temporary file beside the
// target renamed over it. Throws EInOutError; a failed write leaves no file and the old one as it
// was.
void save_invoice_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelvantas::invoicing::files
