/*
 * Answers whether a card may be used, without judging a load, and changes its PIN. The two
 * validations and ConsultaRFID look the card up through find_card, turn a missing row or a failed
 * check into a code, and take the balances from ConsultaSaldo. The validations read balances only
 * after their checks have passed, while ConsultaRFID fills in the data first and judges the
 * statuses afterwards. CambiaNIP is the one operation here that writes.
 */
#include "operations/authorization/card_validation.hpp"

#include <exception>

#include "operations/authorization/card_authorization.hpp"
#include "runtime/door_checks.hpp"

namespace zelvantas::operations::authorization {

namespace datasets = data::datasets;
using namespace LibraryZelvantas;

namespace {

constexpr std::size_t kLongReference = 20;   // a card read with its 4 check characters
constexpr std::size_t kShortReference = 16;  // the card number as stored

const char* const kNotFound = "ERROR: REFERENCIA NO ENCONTRADA";
const char* const kWrongPin = "ERROR: NIP INCORRECTO";
const char* const kCustomerInactive = "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO";
const char* const kVehicleInactive = "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO";
const char* const kOutOfHours = "ERROR: TARJETA FUERA DE HORARIO";

// Indexed by day_of_week - 1 (Sunday first).
constexpr const char* kWeekdayColumns[] = {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"};

// Returns the opened dataset, so callers must test eof before reading a column. An empty
// ReferenciaCorta is passed on as it is.
data::Dataset find_card(CallContext& context, const std::string& Referencia, const std::string& ReferenciaCorta) {
    auto tarjeta = context.dataset(datasets::spBuscaDatosVehiculoXReferencia);
    tarjeta.param("Referencia", Referencia).param("ReferenciaCorta", ReferenciaCorta).open();
    return tarjeta;
}

// Only "A" counts as active, so an empty or unknown letter refuses. The load rules work the other
// way round and refuse only the letters they list.
bool is_active(const std::string& estatus) { return estatus == "A"; }

// The card's customer and vehicle, and their balances, as both validations answer them.
template <class Answer>
void fill_card_holder(CallContext& context, const data::Dataset& tarjeta, Answer& answer) {
    answer.ClienteID = tarjeta.as_integer("ClienteID");
    answer.VehiculoID = tarjeta.as_integer("VehiculoID");
    answer.ClienteNombre = tarjeta.as_text("ClienteNombre");
    answer.VehiculoNombre = tarjeta.as_text("VehiculoNombre");
    answer.VehiculoIdentificacion = tarjeta.as_text("VehiculoIdentificacion");
    // Uses the two keys just stored in the answer, so they have to be filled before this call.
    const Z_TRespuestaSaldo saldo = ConsultaSaldo(context, answer.ClienteID, answer.VehiculoID);
    answer.SaldoCliente = saldo.SaldoCliente;
    answer.SaldoVehiculo = saldo.SaldoVehiculo;
}

}  // namespace

Z_TValidaTarjeta ValidaTarjetaZelvanta(CallContext& context, const std::string& Referencia, const std::string& NIP) {
    Z_TValidaTarjeta answer;
    // A reference into the answer: what is written through auth is returned with it.
    Z_TAuth& auth = *answer.Auth;
    // Only a reference of exactly 20 characters gets a short form, its first 16; for other lengths
    // the lookup receives an empty one.
    const std::string corta =
        runtime::character_count(Referencia) == kLongReference ? runtime::first_characters(Referencia, kShortReference)
                                                             : std::string();
    const auto tarjeta = find_card(context, Referencia, corta);
    if (tarjeta.eof()) {
        auth.Codigo = 1;
        auth.Mensaje = kNotFound;
    } else if (tarjeta.as_text("NIP") != NIP) {
        auth.Codigo = 2;
        auth.Mensaje = kWrongPin;
    } else {
        fill_card_holder(context, tarjeta, answer);
        auth.Accepted = true;
    }
    return answer;
}

bool ValidaHorario(const CivilTime& now, const data::Dataset& tarjeta) {
    // On a Tuesday at 07:30 this takes column Martes and tests its character 7.
    const std::string horario = tarjeta.as_text(kWeekdayColumns[day_of_week(now) - 1]);
    const auto hour = static_cast<std::size_t>(now.hour);
    return hour < horario.size() && horario[hour] == '1';
}

// The PIN comes last, so a wrong PIN outside the permitted hours answers 4, not 5, and one on an
// inactive vehicle answers 3. As in the first validation, the holder's data is read only once the
// checks have passed.
Z_Gas_TConsultaDatosVehiculo ValidaTarjetaZelvanta2(CallContext& context, const std::string& Referencia,
                                                    const std::string& NIP) {
    Z_Gas_TConsultaDatosVehiculo answer;
    Z_TAuth& auth = *answer.Auth;
    const auto tarjeta = find_card(context, Referencia, "");
    if (tarjeta.eof()) {
        auth.Codigo = 1;
        auth.Mensaje = kNotFound;
    } else if (!is_active(tarjeta.as_text("ClienteEstatus"))) {
        auth.Codigo = 2;
        auth.Mensaje = kCustomerInactive;
    } else if (!is_active(tarjeta.as_text("VehiculoEstatus"))) {
        auth.Codigo = 3;
        auth.Mensaje = kVehicleInactive;
    } else if (!ValidaHorario(context.now(), tarjeta)) {
        auth.Codigo = 4;
        auth.Mensaje = kOutOfHours;
    } else if (tarjeta.as_text("NIP") != NIP) {
        auth.Codigo = 5;
        auth.Mensaje = kWrongPin;
    } else {
        fill_card_holder(context, tarjeta, answer);
        answer.Referencia = tarjeta.as_text("Referencia");
        // Has to follow fill_card_holder, which sets the VehiculoID used as the parameter.
        auto anterior = context.dataset(datasets::spKilometrajeAnterior);
        anterior.param("VehiculoID", answer.VehiculoID).open();
        answer.Odometro = anterior.as_integer("Kilometraje");  // 0 without consumptions
        auth.Accepted = true;
    }
    return answer;
}

// Checks neither PIN nor schedule, only that the card exists and that customer and vehicle are
// active.
Z_Gas_TDatosRFID ConsultaRFID(CallContext& context, const std::string& Referencia) {
    Z_Gas_TDatosRFID answer;
    answer.Codigo = 0;
    const auto tarjeta = find_card(context, Referencia, "");
    if (tarjeta.eof()) {
        answer.Codigo = 1;
        return answer;
    }
    answer.Accepted = true;
    answer.ClienteID = tarjeta.as_integer("ClienteID");
    answer.ClienteNombre = tarjeta.as_text("ClienteNombre");
    answer.VehiculoID = tarjeta.as_integer("VehiculoID");
    answer.VehiculoNombre = tarjeta.as_text("VehiculoNombre");
    answer.VehiculoIdentificacion = tarjeta.as_text("VehiculoIdentificacion");
    answer.VehiculoDepartamento = tarjeta.as_text("VehiculoDepartamento");
    answer.VehiculoNumeroEconomico = tarjeta.as_text("VehiculoNumeroEconomico");
    answer.VehiculoEstatus = tarjeta.as_text("VehiculoEstatus");
    answer.VehiculoSaldo = ConsultaSaldo(context, answer.ClienteID, answer.VehiculoID).SaldoVehiculo;
    // The customer is judged first, so when both are inactive the answer is 2. Either code
    // withdraws the Accepted set above while the data stays filled.
    if (!is_active(tarjeta.as_text("ClienteEstatus"))) answer.Codigo = 2;
    else if (!is_active(answer.VehiculoEstatus)) answer.Codigo = 3;
    if (answer.Codigo > 0) answer.Accepted = false;
    return answer;
}

double ConsultaSaldoVehiculo(CallContext& context, std::int32_t ClienteID, std::int32_t /*VehiculoID*/) {
    // A result of 0 can mean an unknown customer as well as no credit left; callers cannot tell
    // them apart here.
    return customer_credit(context, ClienteID).value_or(0);
}

bool CambiaNIP(CallContext& context, const std::string& Referencia, std::int32_t NIP) {
    // The integer cannot carry leading zeros; a PIN longer than its column is refused.
    const std::string nip = std::to_string(NIP);
    // Checked before the command is created, so a refused PIN never reaches the database and is
    // not logged here.
    if (!runtime::DoorCheck().column("Vehiculo", "NIP", nip)) return false;
    try {
        auto cambia = context.command(data::commands::spCambiaNIP);
        // A result of 0 means that no vehicle was changed, as with an unknown reference, and gives
        // false without a log entry.
        return cambia.param("NIP", nip).param("Referencia", Referencia).execute() > 0;
    } catch (const std::exception& e) {
        context.log_error("CambiaNIP", e.what());
        return false;
    }
}

}  // namespace zelvantas::operations::authorization
