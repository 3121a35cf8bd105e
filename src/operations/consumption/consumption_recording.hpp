#pragma once
// Consumption recording: the three inserts of a sale into Consumo (GuardarConsumo, the insert of
// most callers; GuardarConsumo2, which answers the new key; GuardarConsumoBancaria, bank-card
// sales), the company-debit row, the system-log row, the consumption e-mail and the small lookups
// the inserts rely on.
//
// Each insert works alone or inside a caller's transaction: it reads what it needs first, then
// writes its rows in one transaction of its own, so a failure leaves no row of the sale; inside a
// caller's transaction that is a savepoint around the reads too. GuardarConsumo draws its keys
// inside that transaction, so that on SQLite a sale that fails leaves no gap in the counters; a
// sale whose transaction was lost with another call's (CallContext::retrying) runs again. The
// e-mail starts only once the outermost transaction has committed.
//
// Log lines, each beginning with the time "dd-mm-yy hh:mm:ss" and ending with one blank; card
// texts are masked (first 6 and last 4 characters kept). A recording inside a transaction that
// runs again after a race lost writes only the lines of its last run (CallContext::write_log):
//   ZelvantasErrorGuardaConsumo.txt     an insert that failed, a debit row that failed, a failed
//                                       update of the running totals
//   ZelvantasBitacoraGuardaConsumo.txt  the time every GuardarConsumo call took
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::operations::consumption {

using runtime::CallContext;

inline constexpr const char* kErrorLog = runtime::kConsumptionErrorLog;
inline constexpr const char* kTimingLog = "ZelvantasBitacoraGuardaConsumo.txt";

// System-log kinds (BitacoraSistema.OpcionID) of the consumptions recorded at the liquidation.
inline constexpr std::int32_t kOpcionConsumoTarjeta = 6;
inline constexpr std::int32_t kOpcionConsumoCupon = 7;
inline constexpr std::int32_t kSistema = 2;

// Records one sale. SecuenciaVenta -1 draws the ticket from "FolioOtrosID"; ClienteID 0 takes the
// vehicle's customer, -1 the ClienteBancaria setting; the card text is stored cut to 16
// characters; GasolineroID is the server's. Series "CT" and "CV" add a system-log row, "CT" the
// consumption e-mail when EnviaMailConsumo is on. With DebitoEmpresa "S" a card of an audited
// purchase form (2, 5) also charges the station's company: Consumo.Auditado is then set from the
// card (1 or 0). False, with the error line, when the sale could not be recorded (nothing then is
// written); the timing line is written always. Inside a caller's transaction that goes on to move
// the kept sums of `later_customers` (a coupon burn: the coupons' owners, in the order its
// statements take them), the sale takes their rows beside its own customers' in the order of one
// statement (customer_sums_lock.hpp).
bool GuardarConsumo(CallContext& context, LibraryZelvantas::TConsumo& Consumo,
                    std::span<const std::int32_t> later_customers = {});
// The same, answering the key of the card customer's row (never the company-debit row, which
// the station did not sell to); empty when the sale was not recorded. That row's key comes from
// `ConsumoID` when given (drawn ahead by the caller), otherwise it is drawn here.
std::optional<std::int32_t> record_sale(CallContext& context, LibraryZelvantas::TConsumo& Consumo,
                                        runtime::KeyAhead* ConsumoID = nullptr,
                                        std::span<const std::int32_t> later_customers = {});
// The remote operation: the same on a copy of the caller's record.
bool GuardarConsumo(CallContext& context, const LibraryZelvantas::TConsumo& Consumo);
// Writes GuardarConsumo's error line for a sale that a caller could not record for `cause`.
void log_lost_sale(CallContext& context, const LibraryZelvantas::TConsumo& Consumo, std::string_view cause);

// How the caller of a recording answers its failure: runs `recording`, which raises when the load
// could not be recorded, and handles what it raises (a remote operation logs the cause and answers
// False; a ticket batch logs the lost ticket and fails).
using RecordingGuard =
    std::function<void(const LibraryZelvantas::TConsumo&, const std::function<void()>& recording)>;

// The insert that answers the new row's key. Keys and defaults come from the record as they are;
// a FacturaID above 0 is the load's authorisation code and goes to AuthCode. Never raises: Codigo
// 1 for a failed insert, Codigo 2 for a failed company-debit row (then nothing is written either),
// both with Accepted False and the failure's text. `later_customers` as for GuardarConsumo.
LibraryZelvantas::Z_TGuardaConsumo GuardarConsumo2(CallContext& context, const LibraryZelvantas::TConsumo& Consumo,
                                                   std::span<const std::int32_t> later_customers = {});
// The same with the row's key drawn by the caller: a sale of several rows draws its keys before
// its transaction.
LibraryZelvantas::Z_TGuardaConsumo GuardarConsumo2(CallContext& context, const LibraryZelvantas::TConsumo& Consumo,
                                                   std::int32_t ConsumoID);

// A bank-card sale: VAT fixed at 16 percent, dates and fixed fields of its own. A card number of
// 13 digits or more is stored masked. Never raises: false, with the error line, when it failed.
bool GuardarConsumoBancaria(CallContext& context, const LibraryZelvantas::TConsumo& Consumo);

// Customer-facing lookups of a vehicle: whether its customer keeps products above 3 out of the
// running totals, and the odometer of its latest fuel load (0 without one).
LibraryZelvantas::TDatosVerifica DatosVerifica(CallContext& context, std::int32_t VehiculoID);
// The same for the vehicle of a reference (the lowest VehiculoID when several share the text).
LibraryZelvantas::TDatosVerifica DatosVerificaReferencia(CallContext& context, const std::string& Referencia);
// The odometer only (AfectarHistorico false).
LibraryZelvantas::TDatosVerifica DatosVerifica1(CallContext& context, std::int32_t VehiculoID);
// The vehicle's customer; 0 when there is none or anything fails.
std::int32_t BuscaClienteXVehiculo(CallContext& context, std::int32_t VehiculoID);

// One system-log row (key from "BitacoraSistemaID", dated now). Never fails its caller.
void RegistraBitacora(CallContext& context, std::int32_t Sistema, std::int32_t EstacionID, std::int32_t TurnoID,
                      std::int32_t ClienteID, std::int32_t OpcionID, const std::string& Mensaje);

// Hands the e-mail of consumption `ID` to the server's mail pool with the customer's address
// (empty for an unknown customer); nothing waits for it. A failure of the address lookup raises.
void EnvCorreoConsumo(CallContext& context, std::int32_t Tipo, std::int32_t ClienteID, std::int32_t VehiculoID,
                      std::int32_t ID);

}  // namespace zelvantas::operations::consumption
