#pragma once
// Reports of the administrative clients: the stored report definitions, and the report queries,
// whose SQL the client sends (written in the configured database's dialect) with the operators'
// prefix file "DefaultZelvantas.dat" in front, answered as a row stream (docs/row-stream.md).
#include <optional>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "platform/remoting/values.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::reports {

using runtime::CallContext;

// The file whose lines go in front of every report query, in the server's working folder.
inline constexpr const char* kReportPrefixFile = "DefaultZelvantas.dat";

// The report definition stored under `Nombre` (letter case ignored); nothing without one.
std::optional<LibraryZelvantas::TReporteZ> BuscarReporte(CallContext& context, const std::string& Nombre);

// The query text: the prefix file's lines, each followed by CR LF, and then `SQL` (the file is
// read at every call; without it, `SQL` alone).
std::string report_text(const CallContext& context, const std::string& SQL);

// Runs the report query and answers its rows with their field definitions as a row stream of
// one table named "Reporte". The text must be one statement that only reads: it runs in a
// read-only transaction that is always rolled back, within TiempoMaximoConsulta, and anything
// else is refused before it runs (data::OutsideStatement). The 34 report parameters (the fields of `Parametros`, and ProcesaTabla: 1 when the
// client's SQL mentions "#CONSUMOS" in any letter case) are bound by name, each one the text
// uses, as typed values; nothing is put into the text. A refused or failing query raises.
// Reports and callers' SQL text run at most so many at once (the environment's
// outside_statements); one that finds no place within its wait fails with "Too many reports and
// SQL statements at once, try again later".
remoting::Nested<remoting::Binary> AbreDataSetReportes(CallContext& context, const std::string& SQL,
                                                       const LibraryZelvantas::TParametrosZ& Parametros);

}  // namespace zelvantas::operations::reports
