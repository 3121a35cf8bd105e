/*
 * Words an outcome nobody knows and logs it through write_recovery_line.
 */
#include "payments/unknown_outcome.hpp"

namespace zelvantas::payments {

std::string unknown_outcome(const std::string& message, std::string_view with) {
    return "RESULTADO DESCONOCIDO, CONCILIAR CON " + std::string(with) + ": " + message;
}

void write_unknown_outcome_line(runtime::CallContext& context, RecoveryEntry entry, const std::string& message,
                                std::string_view with) {
    // entry is a copy, so the caller's own keeps its Resultado while the line shows the mark.
    entry.Resultado = kResultadoDesconocido;
    write_recovery_line(context, entry, unknown_outcome(message, with));
}

}  // namespace zelvantas::payments
