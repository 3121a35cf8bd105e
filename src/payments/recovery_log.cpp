#include "payments/recovery_log.hpp"

#include "payments/card_text.hpp"
#include "platform/system/numbers.hpp"
#include "runtime/log_formats.hpp"

namespace zelvantas::payments {

void write_recovery_line(runtime::CallContext& context, const RecoveryEntry& entry, const std::string& failure) {
    std::string line;
    try {
        line = runtime::format_text(
            "%s -> %s - EstacionID: %d | NoControl: %s | BancariaID: %d | Tarjeta: %s | Resultado: %s | "
            "AuthCode: %s | Importe: %s ( %s ) ",
            runtime::log_time_stamp(context.now()), entry.operation, entry.EstacionID, entry.NoControl,
            entry.BancariaID, truncate_card(entry.Tarjeta), entry.Resultado, entry.AuthCode,
            numbers::format_fixed(entry.Importe, 2), failure);
        context.logs().EscribeLog(kRecoveryLog, line, true, true);
    } catch (const std::exception& e) {
        try {
            context.environment().report_unwritten(kRecoveryLog + std::string(" (") + e.what() + "): " + line);
        } catch (...) {
            // Nowhere left to write it.
        }
    }
}

std::string unknown_outcome(const std::string& message) {
    return "RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: " + message;
}

}  // namespace zelvantas::payments
