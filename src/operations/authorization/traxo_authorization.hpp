#pragma once
// The TRAXO authorisation: references kept by the TRAXO service instead of this database. In
// TRAXO mode a load for such a reference asks the service for its balance and customer, checks
// that customer and its vehicle here and stores a pending authorisation of Tipo 10.
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::authorization {

using runtime::CallContext;

// Whether a reference this database does not know goes to the TRAXO service: TRAXO mode on and a
// capital "E" or "C" in the reference.
bool is_traxo_reference(const CallContext& context, const std::string& Referencia);

// Status 0 authorised (Valido, the balance in Saldo and Cantidad, the row stored); 1 customer
// unknown, 2 customer or 3 vehicle not active, 4 balance above 0 and below 8, each with its text;
// 5 the service refused, did not answer or failed, with the service's text (empty when none came);
// 1 with the text of status 1 when the authorisation could not be stored. The call gives its
// database connection back while it waits for the service. A database error raises.
LibraryZelvantas::TTarjeta TRAXO_Autoriza(CallContext& context, LibraryZelvantas::TAutoriza Autoriza);

}  // namespace zelvantas::operations::authorization
