#pragma once
// The running totals of a vehicle (Vehiculo.Actual*): what it loaded in the current shift, day,
// week and month, in litres (LT) and money (MN), and its loads of the day (ActualCargas). Only
// ActualizaHistorial adds to them; clearing them at shift change, midnight, Monday and the first
// of the month is a scheduled job of the database, not of this server.
#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::consumption {

// Which running totals a load dated `FechaCarga` counts in, judged on the server's clock `today`
// (weeks begin on Monday). The shift always counts.
struct Periods {
    bool mes = false;     // the current month of the current year
    bool semana = false;  // from this week's Monday to its Sunday
    bool dia = false;     // today
};
Periods periods_of(const CivilTime& FechaCarga, const CivilTime& today);

// Adds the record's Cantidad (3 decimals) and Importe (2 decimals) to the totals of the vehicle
// row of its ClienteID, VehiculoID and GasolineroID; a load of today also counts one load and
// clears the vehicle's message. Products above 3 stay out when the vehicle's customer has
// AfectarHistorico. A failure (of the customer's lookup or of the update) writes the error line
// and returns: it never raises. Works alone or inside a caller's transaction, as a step of its
// own (a savepoint), so that its failure leaves the caller's transaction usable.
void ActualizaHistorial(runtime::CallContext& context, const LibraryZelvantas::TConsumo& Consumo);
// The same, telling whether the totals took the load (false: the update failed and was logged).
bool add_to_running_totals(runtime::CallContext& context, const LibraryZelvantas::TConsumo& Consumo);

}  // namespace zelvantas::operations::consumption
