#pragma once
// The card authorisation: whether a fuel load may start at a pump for a fleet card and how much
// may be loaded (AutorizaTarjeta, which stores the pending authorisation), the same judgement for a
// Verifone payment terminal without storing anything (DatosVerifone), and a customer's credit and
// what a vehicle could still load (ConsultaSaldo, used by the validation and query operations).
#include <cstdint>
#include <optional>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "operations/lookups/lookups.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::authorization {

using runtime::CallContext;

// The log of every request and answer of AutorizaTarjeta, in the log folder.
inline constexpr const char* kAuthorizationLog = "ZelvantasAutorizacion.txt";

// Never raises: every failure ends in the answer. Authorised: Valido, Status = the new
// authorisation's key; a refusal of the rules or a pending authorisation: Status = the request's
// AutorizacionID and the reason's text in MsnError; 103 unknown reference, 105 no card row, 1000
// overdue invoice (logged without an answer line), 1 an error.
LibraryZelvantas::TTarjeta AutorizaTarjeta(CallContext& context, LibraryZelvantas::TAutoriza Autoriza);

// The vehicle, customer and station owner of a card reference (spBuscaReferencia).
struct CardOwner {
    std::int32_t ClienteID = 0, VehiculoID = 0, GasolineroID = 0;
};

// The card of a reference; empty when no vehicle carries it. A database error raises.
std::optional<CardOwner> find_card_owner(CallContext& context, const std::string& Referencia);

// What an authorisation reads before it holds the customer, sent ahead so that it goes to the
// database with the caller's next statements, in one round trip: the catalogue's prices when the
// request lacks one. (The key is drawn only once the load is authorised: a refusal draws none.)
class AuthorizationAhead {
public:
    AuthorizationAhead(CallContext& context, const LibraryZelvantas::TAutoriza& Autoriza);
    // The prices of the request, the catalogue's where one is not given.
    lookups::FuelPrices prices() const;

private:
    lookups::FuelPrices requested_;
    std::optional<data::Dataset> catalogue_;
};

// AutorizaTarjeta for a caller that has just looked the reference up itself, with what it sent
// ahead for it: the same answer and log lines, without reading the reference a second time.
LibraryZelvantas::TTarjeta AutorizaTarjeta(CallContext& context, LibraryZelvantas::TAutoriza Autoriza,
                                           const CardOwner& card, AuthorizationAhead& ahead);

// The card's and customer's data with the quantity that could be authorised; PIN, security digit
// and odometer are not checked, nothing is stored or logged. Found by Referencia when it is not
// empty, otherwise by VehiculoID. A database error raises.
LibraryZelvantas::TDatosVerifoneZ DatosVerifone(CallContext& context, std::int32_t VehiculoID,
                                                const std::string& Referencia);

// The customer's available credit (CreditoDisponibleCliente); nothing without the customer. A
// database error raises.
std::optional<double> customer_credit(CallContext& context, std::int32_t ClienteID);

// The customer's available credit and what the vehicle could still load, in money, without
// judging the card. A database error raises.
LibraryZelvantas::Z_TRespuestaSaldo ConsultaSaldo(CallContext& context, std::int32_t ClienteID,
                                                  std::int32_t VehiculoID);

}  // namespace zelvantas::operations::authorization
