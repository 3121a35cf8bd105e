/*
 * Formats an answered transaction as one line of text and hands it to the runtime's writer of the
 * same name.
 */
#include "payments/recovery_log.hpp"

#include "payments/card_text.hpp"
#include "platform/system/numbers.hpp"
#include "runtime/failure_log.hpp"
#include "runtime/log_formats.hpp"

namespace zelvantas::payments {

void write_recovery_line(runtime::CallContext& context, const RecoveryEntry& entry, const std::string& failure) {
    // The arguments must keep the order of the format's places. The card is truncated here, so the
    // entry may carry the full number; the amount becomes text first, 150.5 as 150.50.
    runtime::write_recovery_line(
        context, kRecoveryLog,
        runtime::format_text(
            "%s -> %s - EstacionID: %d | NoControl: %s | BancariaID: %d | Tarjeta: %s | Resultado: %s | "
            "AuthCode: %s | Importe: %s ( %s ) ",
            runtime::log_time_stamp(context.now()), entry.operation, entry.EstacionID, entry.NoControl,
            entry.BancariaID, truncate_card(entry.Tarjeta), entry.Resultado, entry.AuthCode,
            numbers::format_fixed(entry.Importe, 2), failure));
}

}  // namespace zelvantas::payments
