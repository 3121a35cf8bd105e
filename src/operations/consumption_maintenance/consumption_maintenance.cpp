/*
 * Looks up, corrects and deletes consumptions already recorded. The functions that only read
 * answer from one query, or from a query per batch of tickets. EliminaConsumo and ModificaConsumo
 * run their reads, the change and its log line in one transaction, so the log and the data are
 * kept or dropped together; ModificaConsumo also stores images of the row before and after. Those
 * images come from AuditoriaConsumo and go through RegistraBitacoraAuditoria, which encodes and
 * hashes them. The odometer and customer changes are single commands without a log line.
 */
#include "operations/consumption_maintenance/consumption_maintenance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption_maintenance/audit_image.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/line_lists.hpp"
#include "runtime/log_formats.hpp"

namespace zelvantas::operations::consumption_maintenance {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;
using consumption::RegistraBitacora;

namespace {

constexpr std::int32_t kSistema = consumption::kSistema;
constexpr const char* kNoEncontrado = "El consumo no fue encontrado en la BD";
constexpr const char* kFacturado = "El consumo no se puede eliminar porque se encuentra facturado";

// Ticket numbers per statement of ValidaSecuencias, well below either database's limit of
// parameters.
constexpr std::size_t kNumerosPorConsulta = 500;

// The recorded tickets of series "C" at the station among `numbers`, a row per consumption.
std::vector<std::int32_t> recorded_tickets(CallContext& context, std::int32_t EstacionID,
                                           const std::vector<std::int32_t>& numbers) {
    // The numbers must be distinct: one repeated in two batches would bring its rows back twice,
    // and ValidaSecuencias strikes a line for each row. An empty list runs no query, so the IN
    // list is never empty.
    std::vector<std::int32_t> recorded;
    // 1200 numbers go out as batches of 500, 500 and 200.
    for (std::size_t first = 0; first < numbers.size(); first += kNumerosPorConsulta) {
        const std::size_t count = std::min(kNumerosPorConsulta, numbers.size() - first);
        std::string list;
        // Only generated names such as ":S0, :S1" enter the statement's text; the ticket numbers
        // themselves are bound as parameters below.
        for (std::size_t i = 0; i < count; ++i) list += fmt::format("{}:S{}", i ? ", " : "", i);
        auto tickets = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "ValidaSecuencias",
            "SELECT SecuenciaVenta FROM Consumo WHERE EstacionID = :EstacionID AND Serie = 'C' "
            "AND SecuenciaVenta IN (" + list + ")"));
        tickets.param("EstacionID", EstacionID);
        // The names start again at S0 in each batch, while first moves through the list: in the
        // second batch S0 is numbers[500].
        for (std::size_t i = 0; i < count; ++i) tickets.param(fmt::format("S{}", i), numbers[first + i]);
        for (tickets.open(); !tickets.eof(); tickets.next()) recorded.push_back(tickets.as_integer("SecuenciaVenta"));
    }
    return recorded;
}

// A binary value as the audit insert takes it on this database (schema/consumption_maintenance.sql).
std::string binary_parameter(data::Driver driver, std::string_view bytes) {
    // SQLite gets the bytes themselves with one "." after them, so an empty value arrives as ".";
    // otherwise each byte becomes two lower-case hex digits and an empty value stays empty. The
    // form must match what the insert statement of that database expects.
    if (driver == data::Driver::SQLite) return std::string(bytes) + ".";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Taken as unsigned char because a plain char may be signed, and a byte from 0x80 up would
    // then be formatted as a negative number.
    for (const unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The pattern must hold two %d, the ticket first and the user second. The line is filed under
// Datos.EstacionID, which for a change is the new station.
void log_change(CallContext& context, const TAuditoriaConsumo& Datos, std::int32_t OpcionID, std::string_view pattern) {
    RegistraBitacora(context, kSistema, Datos.EstacionID, Datos.Turno, Datos.ClienteID, OpcionID,
                     runtime::format_text(pattern, Datos.SecuenciaVenta, Datos.UsuarioID));
}

}  // namespace

// Answers 1 when a consumption with this ticket, series and station exists and 0 when none does;
// the record's other fields play no part.
std::int32_t ValidaConsumo(CallContext& context, const TConsumo& Consumo) {
    auto consumo = context.dataset(datasets::spValidaConsumo);
    consumo.param("SecuenciaVenta", Consumo.SecuenciaVenta)
        .param("Serie", Consumo.Serie)
        .param("EstacionID", Consumo.EstacionID)
        .open();
    return consumo.eof() ? 0 : 1;
}

// Answers the lines whose tickets are not recorded at the station, as they were sent and in their
// order. An empty answer therefore means that no line is left over, or that none was sent.
std::string ValidaSecuencias(CallContext& context, std::int32_t EstacionID, const std::string& Secuencias) {
    std::vector<std::string> lines = runtime::split_lines(Secuencias);
    if (lines.empty()) return {};
    std::vector<std::int32_t> numbers;
    for (const std::string& line : lines) {
        // A line that fits 32 bits is looked up, a longer whole number is passed over, and
        // anything else fails the whole call before the first query.
        if (const std::optional<std::int32_t> number = runtime::line_number(line)) numbers.push_back(*number);
        // A number beyond 32 bits is no recorded ticket: its line stays in the answer.
        else if (!runtime::is_whole_number(line))
            throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(line) + "' is not a valid ticket number");
    }
    // Sorted only so that unique, which drops equal neighbours, finds all the repeats. The answer
    // keeps the order of lines, which is not touched.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    // Marks the lines struck out instead of erasing them, so the indexes stay valid and a line is
    // struck at most once.
    std::vector<bool> removed(lines.size(), false);
    for (const std::int32_t ticket : recorded_tickets(context, EstacionID, numbers)) {
        const std::string text = std::to_string(ticket);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The comparison is on the text, so a line is struck only when it is written as
            // std::to_string writes the number.
            if (!removed[i] && text::iequals(lines[i], text)) {
                removed[i] = true;
                break;
            }
        }
    }
    std::string answer;
    // Each remaining line gets its line end, the last one too.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!removed[i]) answer += lines[i] + "\r\n";
    return answer;
}

// Finds the consumption, refuses an invoiced one of series CT, then deletes it and logs the
// deletion. Errors of the delete, the log line or the commit are logged and answered as not
// accepted; errors of the lookup before them reach the caller.
TZ_MensajeRespuesta EliminaConsumo(CallContext& context, const TConsumo& Consumo) {
    TZ_MensajeRespuesta respuesta;
    // Serves both returns that find nothing to delete: the lookup without a row and the delete
    // that hits none.
    respuesta.Mensaje = kNoEncontrado;
    runtime::Transaction transaction(context);
    auto consumo = context.dataset(datasets::spBuscaConsumo);
    consumo.param("TramaID", Consumo.SecuenciaVenta)
        .param("EstacionID", Consumo.EstacionID)
        .param("ClienteID", Consumo.ClienteID)
        .param("VehiculoID", Consumo.VehiculoID)
        .param("TurnoID", Consumo.Turno)
        .open();
    if (consumo.eof()) return respuesta;
    // The series comes from the stored row, not from the request. It decides the invoice rule and
    // the wording of the log, and it is passed on to the delete.
    const std::string serie = consumo.as_text("Serie");
    const bool ct = text::iequals(serie, "CT");
    // Only series CT is refused here for being invoiced; a row of another series goes on to the
    // delete command.
    if (ct && consumo.as_boolean("Facturado")) {
        respuesta.Mensaje = kFacturado;
        return respuesta;
    }
    try {
        const std::int64_t deleted = context.command(commands::Liq_EliminaConsumo)
                                         .param("EstacionID", Consumo.EstacionID)
                                         .param("ClienteID", Consumo.ClienteID)
                                         .param("VehiculoID", Consumo.VehiculoID)
                                         .param("TramaID", Consumo.SecuenciaVenta)
                                         .param("TurnoID", Consumo.Turno)
                                         .param("Serie", serie)
                                         .execute();
        // None: a parallel call removed it (or invoiced it) first.
        if (deleted == 0) return respuesta;
        // Written before the commit, so that a deletion is not kept without its log line, nor the
        // line without the deletion.
        RegistraBitacora(context, kSistema, Consumo.EstacionID, Consumo.Turno, Consumo.ClienteID,
                         kOpcionEliminacionLiquidacion,
                         runtime::format_text(ct ? "Eliminacion de consumo CT. Ticket (%d) en Liquidación. UsuarioID (%d)"
                                                 : "Eliminacion de consumo Automatico. Ticket (%d) en Liquidación. "
                                                   "UsuarioID (%d)",
                                              Consumo.SecuenciaVenta, Consumo.UsuarioID));
        transaction.commit();
        // Set only after the commit has returned: a commit that fails goes to the handler below
        // and is answered as not accepted.
        respuesta.Accepted = true;
    } catch (const std::exception& e) {
        context.log_error("EliminaConsumo", e.what());
        respuesta.Accepted = false;
    }
    return respuesta;
}

// Reads the one row that ticket, station and server date name together. No row, or more than one,
// gives a default record instead of an error, so a caller cannot tell the two apart.
TAuditoriaConsumo AuditoriaConsumo(CallContext& context, std::int32_t SecuenciaVenta, std::int32_t EstacionID,
                                   double FechaServidor) {
    TAuditoriaConsumo image;
    auto row = context.dataset(datasets::AuditoriaConsumo);
    row.param("SecuenciaVenta", SecuenciaVenta)
        .param("EstacionID", EstacionID)
        .param("FechaServidor", data::DateTime{FechaServidor})
        .open();
    if (row.eof()) return image;
    // Filled apart from image, so that the default record is still at hand if a second row turns
    // up.
    TAuditoriaConsumo found;
    found.SecuenciaVenta = row.as_integer("SecuenciaVenta");
    found.EstacionID = row.as_integer("EstacionID");
    found.FechaMovimiento = row.as_date_time("FechaMovimiento");
    found.FechaCarga = row.as_date_time("FechaCarga");
    found.Ejercicio = row.as_integer("Ejercicio");
    found.Periodo = row.as_integer("Periodo");
    found.Dia = row.as_integer("Dia");
    found.Turno = row.as_integer("Turno");
    found.Kilometraje = row.as_integer("Kilometraje");
    found.PosicionCarga = row.as_integer("PosicionCarga");
    found.Cantidad = row.as_double("Cantidad");
    found.Precio = row.as_double("Precio");
    found.Importe = row.as_double("Importe");
    found.ImpuestoImporte = row.as_double("ImpuestoImporte");
    found.ImpuestoPorcentaje = row.as_integer("ImpuestoPorcentaje");
    found.CuentaContable = row.as_text("CuentaContable");
    found.ManualAutomatico = row.as_text("ManualAutomatico");
    found.Facturado = row.as_boolean("Facturado");
    found.FacturaID = row.as_integer("FacturaID");
    found.ProductoID = row.as_integer("ProductoID");
    found.GasolineroID = row.as_integer("GasolineroID");
    found.ClienteID = row.as_integer("ClienteID");
    found.VehiculoID = row.as_integer("VehiculoID");
    found.IEPS = row.as_double("IEPS");
    found.Serie = row.as_text("Serie");
    found.UsuarioID = row.as_integer("UsuarioID");
    found.FechaServidor = row.as_date_time("FechaServidor");
    found.Rendimiento = row.as_integer("Rendimiento");
    // Steps past the row just copied to learn whether another follows; the values in found are
    // copies and stay.
    row.next();
    return row.eof() ? found : image;  // more than one row: no image
}

// Stores the images as one audit row and opens no transaction of its own: ModificaConsumo calls it
// inside the one that makes the change, so both are kept or neither.
void RegistraBitacoraAuditoria(CallContext& context, std::int32_t Opcion, const TAuditoriaConsumo& Anterior,
                               const TAuditoriaConsumo& Nuevo) {
    // Even a default record encodes to some bytes, since the class name is always written, so a
    // row that was not found still gets an image and a digest.
    const std::string anterior = encode_audit_image(Anterior);
    // Only option 1 has a new value. For any other, both the image and its digest are stored
    // empty, not as the SHA-1 of no bytes.
    const std::string nuevo = Opcion == 1 ? encode_audit_image(Nuevo) : std::string();
    const data::Driver driver = context.connection().driver();
    // The digests are taken over the raw image, before binary_parameter gives it the database's
    // form, so the same record has the same digest on either database.
    context.command(commands::Insert_dbo_BitacoraAuditoria)
        .param("BitacoraAuditoriaID", runtime::Folio(context.connection(), "BitacoraAuditoriaID", ""))
        .param("Fecha", data::DateTime{to_ole_date(context.now())})
        .param("OpcionID", Opcion)
        .param("ValorAnteriorStream", binary_parameter(driver, anterior))
        .param("ValorAnteriorchecksum", sha1_hex(anterior))
        .param("ValorNuevoStream", binary_parameter(driver, nuevo))
        .param("ValorNuevochecksum", Opcion == 1 ? sha1_hex(nuevo) : std::string())
        .param("Version", 1)
        .execute();
}

// Option 1 rewrites a consumption and option 2 deletes it; any other value returns without
// touching the database.
void ModificaConsumo(CallContext& context, std::int32_t Opcion, const TAuditoriaConsumo& Datos) {
    if (Opcion != 1 && Opcion != 2) return;
    // Only option 1 stores these values, so only it checks them. A refusal is raised before the
    // transaction begins.
    if (Opcion == 1)
        runtime::DoorCheck()
            .amount("Cantidad", Datos.Cantidad)
            .amount("Precio", Datos.Precio)
            .amount("Importe", Datos.Importe)
            .amount("IEPS", Datos.IEPS)
            .date("FechaMovimiento", Datos.FechaMovimiento)
            .date("FechaCarga", Datos.FechaCarga)
            .raise_if_refused();
    // Holds the image before, the change, the log line and the audit row together; an exception on
    // the way leaves none of them.
    runtime::Transaction transaction(context);
    if (Opcion == 1) {
        // Datos.VehiculoID carries the station the row is stored under now; Datos.EstacionID is
        // its new station.
        const TAuditoriaConsumo anterior =
            AuditoriaConsumo(context, Datos.SecuenciaVenta, Datos.VehiculoID, Datos.FechaServidor);
        // Ejercicio, Periodo and Dia are worked out from the new FechaCarga, and the ones sent in
        // Datos are ignored, so they cannot differ from the load's date.
        const CivilTime carga = from_ole_date(Datos.FechaCarga);
        // To move a row from station 3 to station 7, VehiculoID is 3 and EstacionID is 7: the
        // image before is read at 3, "Estacion" is bound to 3 and "EstacionID" to 7, and the image
        // after is read at 7.
        const std::int64_t changed = context.command(commands::UpdateConsumo)
                                         .param("EstacionID", Datos.EstacionID)
                                         .param("FechaMovimiento", data::DateTime{Datos.FechaMovimiento})
                                         .param("FechaCarga", data::DateTime{Datos.FechaCarga})
                                         .param("Kilometraje", Datos.Kilometraje)
                                         .param("PosicionCarga", Datos.PosicionCarga)
                                         .param("Cantidad", Datos.Cantidad)
                                         .param("Precio", Datos.Precio)
                                         .param("Importe", Datos.Importe)
                                         .param("IEPS", Datos.IEPS)
                                         .param("ProductoID", Datos.ProductoID)
                                         .param("Ejercicio", carga.year)
                                         .param("Periodo", carga.month)
                                         .param("Dia", carga.day)
                                         .param("SecuenciaVenta", Datos.SecuenciaVenta)
                                         .param("Estacion", Datos.VehiculoID)
                                         .param("FechaServidor", data::DateTime{Datos.FechaServidor})
                                         .execute();
        // The changed row is read at its new station, so the after image holds the new values.
        const TAuditoriaConsumo nuevo =
            changed > 0 ? AuditoriaConsumo(context, Datos.SecuenciaVenta, Datos.EstacionID, Datos.FechaServidor)
                        : TAuditoriaConsumo{};
        // Reached also when no row changed; the log line and the audit row are then written with a
        // default record as the new value.
        log_change(context, Datos, kOpcionModificacion, "Modificacion de consumo (SecuenviaVenta: %d). UsuarioID (%d)");
        RegistraBitacoraAuditoria(context, 1, anterior, nuevo);
    } else {
        // Read before the delete, as the row cannot be read after it. Here Datos.EstacionID is the
        // station the row is stored under, unlike in option 1.
        const TAuditoriaConsumo anterior =
            AuditoriaConsumo(context, Datos.SecuenciaVenta, Datos.EstacionID, Datos.FechaServidor);
        log_change(context, Datos, kOpcionEliminacion, "Eliminacion de consumo (SecuenviaVenta: %d). UsuarioID (%d)");
        context.command(commands::DeleteConsumo)
            .param("SecuenciaVenta", Datos.SecuenciaVenta)
            .param("EstacionID", Datos.EstacionID)
            .param("FechaServidor", data::DateTime{Datos.FechaServidor})
            .execute();
        // The last argument only fills the parameter: with option 2 it is not encoded.
        RegistraBitacoraAuditoria(context, 2, anterior, TAuditoriaConsumo{});
    }
    transaction.commit();
}

// Sets the odometer on the row that spKilometrajeAnterior returns for the vehicle, and answers
// false when there is none. The second argument is unnamed and unused, because the station is
// taken from the row found.
bool ModificacionOdometro(CallContext& context, std::int32_t, std::int32_t VehiculoID, std::int32_t NuevOdometro) {
    auto ultimo = context.dataset(datasets::spKilometrajeAnterior);
    ultimo.param("VehiculoID", VehiculoID).open();
    if (ultimo.eof()) return false;
    // The three key values come from the row just read, so the update names that consumption and
    // not all those of the vehicle.
    context.command(commands::spUpdateConsumoKM)
        .param("Kilometraje", NuevOdometro)
        .param("SecuenciaVenta", ultimo.as_integer("SecuenciaVenta"))
        .param("EstacionID", ultimo.as_integer("EstacionID"))
        .param("FechaServidor", data::DateTime{ultimo.as_date_time("FechaServidor")})
        .execute();
    return true;
}

// True means that the command ran, not that a row matched: the count from execute is not looked
// at, and nothing is caught here.
bool CambiaClienteConsumo(CallContext& context, std::int32_t EstacionID, std::int32_t Ticket, const std::string& Serie,
                          std::int32_t ClienteID, std::int32_t VehiculoID) {
    context.command(commands::spCambiaClienteConsumo)
        .param("ClienteID", ClienteID)
        .param("VehiculoID", VehiculoID)
        .param("EstacionID", EstacionID)
        .param("SecuenciaVenta", Ticket)
        .param("Serie", Serie)
        .execute();
    return true;
}

// The figure comes ready from the query for this station and ticket; nothing is calculated or
// stored here.
double Rendimiento(CallContext& context, std::int32_t EstacionID, std::int32_t TicketID) {
    auto consumo = context.dataset(datasets::spRendimiento);
    consumo.param("EstacionID", EstacionID).param("TicketID", TicketID).open();
    return consumo.as_double("Rendimiento");
}

}  // namespace zelvantas::operations::consumption_maintenance
