#pragma once
// The operations the load generator can call, each with the same work done straight on the
// database when it has any (the baseline that shows what the database alone costs).
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/connection.hpp"

namespace zelvantas::loadgen {

// What a call throws when the server refused it because the node service's places were all taken
// (its answer names the node service busy): counted apart from the failures.
class BusyRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws for a call that was not accepted: BusyRefusal when `mensaje` says the node service was
// busy, std::runtime_error otherwise; both name `operation` and quote `mensaje`.
[[noreturn]] void not_accepted(std::string_view operation, const std::string& mensaje);

struct Operation {
    std::string_view name;
    // One call through the client proxy; a failure throws (a busy refusal BusyRefusal). Null for an operation of the mobile
    // service, which `mobile` calls.
    void (*call)(LibraryZelvantas::TServiceZelvantas_Proxy& proxy);
    // The operation's statements on a pooled connection, or null when it needs no database.
    void (*database)(data::Connection& connection);
    // The call of an operation of the mobile service; it may use `proxy` too (same channel).
    void (*mobile)(LibraryZelvantas::TServiceZelvantas_Proxy& proxy,
                   LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile) = nullptr;
};

// The generated cards of the card operations: customer and vehicle k, for k from kPrimeraTarjeta
// to kPrimeraTarjeta + kTarjetas - 1 (operations.cpp).
inline constexpr int kPrimeraTarjeta = 100000;
inline constexpr int kTarjetas = 1000;  // made once each; 64 clients seldom pick a held card
// Their owner (the server's default), and the product and station the loads and lookups name.
inline constexpr std::int32_t kGasolinero = 9000;
inline constexpr std::int32_t kProducto = 1;
inline constexpr std::int32_t kEstacion = 1;

// A generated card picked at random (by the time and the thread), and its reference.
int pick_card();
std::string card_reference(int card);

std::span<const Operation> operations();
// Makes every generated card that the card operations pick from (each is otherwise made by the
// first call that picks it), so that a measurement sees the road alone.
void make_cards(data::Connection& connection);
// The operation of that name (letter case ignored), or null.
const Operation* find_operation(std::string_view name);

}  // namespace zelvantas::loadgen
