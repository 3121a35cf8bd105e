#pragma once
// Card validation without a fuel load, card and balance queries and the PIN change. Refusals are
// answers (a code and a plain upper-case text); a database error raises, except in CambiaNIP.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::authorization {

using runtime::CallContext;

// Reference (or, for 20 characters, its first 16) and PIN: 0 valid with the customer's credit
// and the vehicle's available money; 1 reference unknown, 2 wrong PIN.
LibraryZelvantas::Z_TValidaTarjeta ValidaTarjetaZelvanta(CallContext& context, const std::string& Referencia,
                                                         const std::string& NIP);
// The reference as given, checked in this order, the first failure answering: 1 unknown, 2
// customer or 3 vehicle not active, 4 outside the hour window, 5 wrong PIN. Valid: the last
// odometer, credit and available money as well.
LibraryZelvantas::Z_Gas_TConsultaDatosVehiculo ValidaTarjetaZelvanta2(CallContext& context,
                                                                      const std::string& Referencia,
                                                                      const std::string& NIP);
// Whether the current hour is open in today's column of the card: only "1" opens it; a blank, any
// other character or a column too short closes it.
bool ValidaHorario(const CivilTime& now, const data::Dataset& tarjeta);
// The data of a tag or card: Codigo 0 found and active, 1 unknown, 2 customer or 3 vehicle not
// active; the data read stays in the answer also when a status fails.
LibraryZelvantas::Z_Gas_TDatosRFID ConsultaRFID(CallContext& context, const std::string& Referencia);
// The customer's available credit; 0 for an unknown customer.
double ConsultaSaldoVehiculo(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID);
// Stores NIP, as its decimal text, as the PIN of the vehicles of the reference: true when a
// vehicle changed; false for an unknown reference, a PIN of more than 8 characters or a failure.
bool CambiaNIP(CallContext& context, const std::string& Referencia, std::int32_t NIP);

}  // namespace zelvantas::operations::authorization
