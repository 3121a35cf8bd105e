/*
 * Looks up stored report definitions by name, and runs report SQL given by the caller, returning
 * its rows as a binary stream. The SQL first gets the lines of an optional prefix file from the
 * working folder, then is parsed for its parameters, and of the report's fixed parameter list only
 * those it names are bound. A work place is taken before the connection is used and kept until the
 * rows are written.
 */
#include "operations/reports/reports.hpp"

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data/row_stream.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/folders.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::operations::reports {

namespace datasets = data::datasets;
using namespace LibraryZelvantas;

std::optional<TReporteZ> BuscarReporte(CallContext& context, const std::string& Nombre) {
    auto reporte = context.dataset(datasets::BuscarReporte);
    // Upper-cased for ASCII letters, so "ventas" searches for "VENTAS"; accented letters pass
    // unchanged.
    reporte.param("Nombre", text::to_upper_ascii(Nombre)).open();
    if (reporte.eof()) return std::nullopt;
    TReporteZ datos;
    datos.SQL1 = reporte.as_text("SQL1");
    datos.SQL2 = reporte.as_text("SQL2");
    datos.Template = reporte.as_text("Template");
    datos.CampoJoin = reporte.as_text("CampoJoin");
    return datos;
}

std::string report_text(const CallContext& context, const std::string& SQL) {
    const std::string path = folders::join(context.environment().working_folder, kReportPrefixFile);
    // The file is looked for and read at each call, so a change takes effect with the next report.
    // Without it the SQL is returned as it came.
    if (!text_file::exists(path)) return SQL;
    const std::string prefix = text_file::read_all(path);
    std::string text;
    // Each line of the file (ended by CR LF, LF or CR, the last one maybe by nothing) with CR LF.
    std::size_t start = 0;
    while (start < prefix.size()) {
        std::size_t end = prefix.find_first_of("\r\n", start);
        // A last line without an ending runs to the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = prefix.size();
        text.append(prefix, start, end - start).append("\r\n");
        // Steps over the LF of a CR LF pair. Without this, "A\r\nB" would get an empty line
        // between A and B.
        if (end < prefix.size() && prefix[end] == '\r' && end + 1 < prefix.size() && prefix[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return text + SQL;
}

namespace {

constexpr const char* kTooMany = "Too many reports and SQL statements at once, try again later";

// A type of its own lets the binding tell a date from the other values and pass it as
// data::DateTime.
struct Date {
    double ole;
};
using ReportValue = std::variant<std::int64_t, Date, std::string>;

// The report parameters by name, in the order the report dataset declares them.
std::vector<std::pair<const char*, ReportValue>> report_parameters(const std::string& SQL, const TParametrosZ& p) {
    // Searched in the caller's SQL in any ASCII case, without the prefix: "#Consumos" in the query
    // gives 1, while the same word in the prefix file alone gives 0.
    const bool procesa_tabla = text::to_upper_ascii(SQL).find("#CONSUMOS") != std::string::npos;
    return {
        {"Identificador", p.Identificador}, {"FechaIni", Date{p.FechaIni}},
        {"FechaFin", Date{p.FechaFin}},     {"TipoFecha", p.TipoFecha},
        {"ClienteIni", p.ClienteIni},       {"ClienteFin", p.ClienteFin},
        {"Grupo", p.Grupo},                 {"EstacionIni", p.EstacionIni},
        {"EstacionFin", p.EstacionFin},     {"FacturaIni", p.FacturaIni},
        {"FacturaFin", p.FacturaFin},       {"FechaCorte", Date{p.FechaCorte}},
        {"Venc0", p.Venc0},                 {"Venc1", p.Venc1},
        {"Venc2", p.Venc2},                 {"Venc3", p.Venc3},
        {"Venc4", p.Venc4},                 {"Seleccion", p.Seleccion},
        {"Orden", p.Orden},                 {"Status", p.Status},
        {"ImporteLitros", p.ImporteLitros}, {"TarjetaIni", p.TarjetaIni},
        {"TarjetaFin", p.TarjetaFin},       {"TipoMov", p.TipoMov},
        {"FormaCompraID", p.FormaCompraID}, {"DiaFacturarID", p.DiaFacturarID},
        {"Ejercicio", p.Ejercicio},         {"PeriodoIni", p.PeriodoIni},
        {"PeriodoFin", p.PeriodoFin},       {"Movimientos", p.Movimientos},
        {"AgenteIni", p.AgenteIni},         {"AgenteFin", p.AgenteFin},
        {"ProcesaTabla", std::int64_t{procesa_tabla ? 1 : 0}}, {"Serie", p.Serie},
    };
}

}  // namespace

remoting::Nested<remoting::Binary> AbreDataSetReportes(CallContext& context, const std::string& SQL,
                                                       const TParametrosZ& Parametros) {
    // Taken before the call's connection: a report waiting for its turn holds none.
    const runtime::WorkPlaces::Place place = context.environment().outside_statements->take_or_refuse(kTooMany);
    data::SchemaItem item = data::SchemaItem::from_text(data::ItemKind::Dataset, "Reporte", report_text(context, SQL));
    // Taken before the item is moved into the dataset. The item holds the prefixed text, so
    // parameters named in the prefix file count as used too.
    const std::vector<std::string> used = item.parameters();
    data::Dataset reporte = context.connection().dataset(std::move(item));
    const auto uses = [&](std::string_view name) {
        for (const std::string& u : used)
            if (text::iequals(u, name)) return true;
        return false;
    };
    for (const auto& [name, value] : report_parameters(SQL, Parametros)) {
        // A query may name just a few of the parameters; the rest are passed over. One it names
        // that is not in the list stays unset.
        if (!uses(name)) continue;
        // The last branch takes whatever is neither number nor date as a string, so a further type
        // in ReportValue needs its own branch or std::get throws.
        if (const auto* number = std::get_if<std::int64_t>(&value)) reporte.param(name, *number);
        else if (const auto* date = std::get_if<Date>(&value)) reporte.param(name, data::DateTime{date->ole});
        else reporte.param(name, std::get<std::string>(value));
    }
    const data::OutsideStatement how = context.outside_statement(true);
    reporte.open_outside(how);
    // The stream is written while `place` and `how` are still alive, so the work place covers
    // reading the rows and not just the opening.
    return data::write_row_stream(reporte, "Reporte", -1, how.charge);
}

}  // namespace zelvantas::operations::reports
