#pragma once
// The consumptions of references kept by the TRAXO service: recorded here, then reported to the
// service, whose folio is stored on the consumption as its AuthCode. A consumption the service
// refuses, or that it does not answer for, stays recorded without an AuthCode; nothing retries
// the report. The report starts after the recording's commit and holds no database connection
// while it waits.
//
// Lines of kTRAXOLog besides those of REDGuardaConsumoTRAXO, the card text masked:
//   "<time> - > [SinRespuesta] Referencia: <card> | EstacionID: <n> | TramaID: <n>"  a report the
//       service did not answer (not running, a refused or dropped connection, no answer in time)
//   "<time> - > [NoReportado] Referencia: <card> | EstacionID: <n> | TramaID: <n>"  a load of the
//       same call left unreported after that
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::traxo {

using runtime::CallContext;

// The log of REDGuardaConsumoTRAXO, in the log folder.
inline constexpr const char* kTRAXOLog = "ZelvantasTRAXO.txt";

// The reports of one call to the TRAXO service. Once the service left a report unanswered, the
// call asks it no more: the loads after it stay recorded without a folio, each with its line, so
// that a batch of tickets waits for a silent service once, not once per ticket.
class TraxoReports {
public:
    // Reports `consumo` now; when the service accepts, its folio goes on the consumption. Answers
    // the service's answer, or the empty one (not accepted, code 0) without one. The wait holds
    // no pooled connection; a call that finds every waiting place taken is answered as by a
    // service that did not answer.
    LibraryZelvantas::Z_TRAXO_TAutoriza report(CallContext& context, const LibraryZelvantas::TConsumo& consumo);
    // Reports once nothing can undo the load: at once when the call holds no transaction, after the
    // commit of the call's transaction otherwise, since the wait may not hold one open. The load
    // stays recorded whatever the report gives; a folio that cannot be stored is written to the
    // consumption error log. This object must outlive that commit.
    void report_after_commit(CallContext& context, const LibraryZelvantas::TConsumo& consumo);

private:
    bool unanswered_ = false;
};

// TarjetaConsumo with the call's TRAXO reports and a guard of its own: false for a load refused
// or not stored by GuardarConsumo (its error line written); what the guard lets through of a
// failure of the recording.
bool record_card_ticket(CallContext& context, const std::string& Tarjeta, LibraryZelvantas::TConsumo Consumo,
                        TraxoReports& reports, const consumption::RecordingGuard& guard);

// Records a card load. In TRAXO mode, a Tarjeta with a capital "E" that has a pending TRAXO
// authorisation at the load's station is recorded with that authorisation's deletion and then
// reported; an odometer of 0 is reported as the time "ddmmyyzzz" read as a number (0 is stored).
// Any other load takes the vehicle of its card reference (its own when the reference is unknown)
// and, when `Tarjeta` is not empty, goes into the running totals and clears the vehicle's
// authorisations. False when the load could not be recorded; then nothing is written or reported
// and a failure's cause is in the server's error log.
bool TarjetaConsumo(CallContext& context, const std::string& Tarjeta, LibraryZelvantas::TConsumo Consumo);

// Records a load of series "TRX" (clearing the vehicle's authorisations) and reports it. The
// answer carries the service's acceptance and code, and its folio in AuthCode; not accepted with
// code 0 when the load could not be recorded (nothing is then reported). Logs to kTRAXOLog.
LibraryZelvantas::Z_TRespuestaGuardaConsumo REDGuardaConsumoTRAXO(CallContext& context,
                                                                  LibraryZelvantas::TConsumo Consumo);

// Stores the TRAXO folio on the consumption of that ticket, station and card. False when no
// consumption matched.
bool TRAXO_ActualizaAuthCode(CallContext& context, const std::string& Referencia, std::int32_t Secuencia,
                             std::int32_t EstacionID, std::int32_t AuthCode);

// The odometer reported for a load without one: day, month, two-digit year and milliseconds of
// `at` run together and read as a number (12-09-2026 at .347 -> 120926347).
std::int32_t odometer_from_time(const CivilTime& at);

}  // namespace zelvantas::operations::traxo
