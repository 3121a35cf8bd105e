#pragma once
// Maintenance of recorded consumptions by the administrative clients: the ticket checks, the
// removal from the liquidation, the audited change and deletion (with before and after images in
// BitacoraAuditoria, audit_image.hpp), the odometer of the last load, the change of customer and
// the stored performance. A database failure reaches the caller, except where noted.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::consumption_maintenance {

using runtime::CallContext;

// System-log kinds (BitacoraSistema.OpcionID) of the maintenance.
inline constexpr std::int32_t kOpcionModificacion = 1;
inline constexpr std::int32_t kOpcionEliminacion = 2;
inline constexpr std::int32_t kOpcionEliminacionLiquidacion = 5;

// 1 when the ticket (SecuenciaVenta, Serie, EstacionID of the record) is recorded, else 0.
std::int32_t ValidaConsumo(CallContext& context, const LibraryZelvantas::TConsumo& Consumo);

// The lines of `Secuencias` (one ticket number per line) not recorded at the station with series
// "C", each followed by CR LF, in their order. Each line is read as a whole number (blanks, a
// sign and leading zeros allowed); a line that is no number fails the call. A recorded ticket
// removes the first line that writes its number exactly as decimal text ("010" stays).
std::string ValidaSecuencias(CallContext& context, std::int32_t EstacionID, const std::string& Secuencias);

// Removes a consumption from the liquidation (found by ticket, station, customer, vehicle and
// shift), with a system-log row. Mensaje is "El consumo no fue encontrado en la BD" whatever the
// outcome but for an invoiced "CT" consumption; Accepted tells whether it was removed. A failed
// removal changes nothing and answers Accepted False; a failed lookup raises.
LibraryZelvantas::TZ_MensajeRespuesta EliminaConsumo(CallContext& context, const LibraryZelvantas::TConsumo& Consumo);

// Audited change of one consumption, found by Datos.SecuenciaVenta and Datos.FechaServidor.
// Opcion 1 changes it, found at the station Datos.VehiculoID (the station it is stored under
// now), moving it to Datos.EstacionID; Opcion 2 deletes it, found at Datos.EstacionID. Each
// writes a system-log row and an audit row with the before and after images; the read, the change
// and both rows are one transaction. Other values of Opcion do nothing.
void ModificaConsumo(CallContext& context, std::int32_t Opcion, const LibraryZelvantas::TAuditoriaConsumo& Datos);

// The image of the consumption with these keys; an empty image (zeros, empty texts) unless
// exactly one row has them. Referencia stays empty.
LibraryZelvantas::TAuditoriaConsumo AuditoriaConsumo(CallContext& context, std::int32_t SecuenciaVenta,
                                                     std::int32_t EstacionID, double FechaServidor);

// Writes one audit row (key from "BitacoraAuditoriaID", dated now). The after image is written
// for Opcion 1 only; otherwise the after image and its checksum are empty.
void RegistraBitacoraAuditoria(CallContext& context, std::int32_t Opcion,
                               const LibraryZelvantas::TAuditoriaConsumo& Anterior,
                               const LibraryZelvantas::TAuditoriaConsumo& Nuevo);

// Sets the odometer of the vehicle's latest consumption by server time; false when it has none.
// ClienteID plays no part.
bool ModificacionOdometro(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                          std::int32_t NuevOdometro);

// Moves every consumption of the ticket (station, ticket, series) to the customer and vehicle.
bool CambiaClienteConsumo(CallContext& context, std::int32_t EstacionID, std::int32_t Ticket, const std::string& Serie,
                          std::int32_t ClienteID, std::int32_t VehiculoID);

// The performance stored with the ticket of series "C" at the station; 0 without one.
double Rendimiento(CallContext& context, std::int32_t EstacionID, std::int32_t TicketID);

}  // namespace zelvantas::operations::consumption_maintenance
