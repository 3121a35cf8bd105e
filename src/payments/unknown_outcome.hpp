#pragma once
// One rule for every call that moves money: when the request went out and its answer never came
// back whole (a time limit passed, the connection dropped, a server error after the request was
// taken), the service may have acted on it. The attempt is then stored as "outcome unknown" with
// a recovery line that names what to reconcile, the caller is told so, and nothing sends the same
// work again until a person settles it (docs/payments.md, "Unknown outcome").
#include <string>
#include <string_view>

#include "payments/recovery_log.hpp"

namespace zelvantas::payments {

// The result letter of an attempt whose outcome nobody knows.
inline constexpr const char* kResultadoDesconocido = "U";

// Who settles an unknown outcome, as the texts name it.
inline constexpr std::string_view kConElBanco = "EL BANCO";
inline constexpr std::string_view kConTiempoAire = "EL SERVICIO DE TIEMPO AIRE";

// "RESULTADO DESCONOCIDO, CONCILIAR CON <with>: <message>".
std::string unknown_outcome(const std::string& message, std::string_view with = kConElBanco);

// The recovery line of an attempt of unknown outcome: Resultado "U" and the text above.
void write_unknown_outcome_line(runtime::CallContext& context, RecoveryEntry entry, const std::string& message,
                                std::string_view with = kConElBanco);

}  // namespace zelvantas::payments
