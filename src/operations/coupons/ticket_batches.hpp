#pragma once
// Ticket batches: a station hands over its sale tickets in one call. A ticket paid with coupons
// (its card text begins with "0005", a coupon barcode) burns the coupons of the load that reserved
// that coupon; any other is recorded as a card load.
//
// A station resends a batch when it did not hear the answer: a ticket whose consumption exists
// (station, series, number and the first 16 characters of the card text) is skipped, and the check
// and the recording of one ticket run in one transaction that no other call recording the same
// ticket can enter. A ticket numbered by the server (SecuenciaVenta -1) is always recorded.
//
// A ticket's transaction that lost a race runs again, as a direct call's would. A ticket that could
// not be recorded for a failure of the database gets the consumption error line of a refused load
// and ends the batch with that failure. The TRAXO loads are reported after their tickets'
// commits; once the service left one unanswered, the batch reports no more (TraxoReports).
#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupons {

using runtime::CallContext;

// Records the tickets in list order; a refused ticket does not stop the batch. True; a failure
// of a recording ends the call, the tickets before it staying recorded.
bool AgregaSecuencias(CallContext& context, const LibraryZelvantas::aConsumo& Consumos);

}  // namespace zelvantas::operations::coupons
