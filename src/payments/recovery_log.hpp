#pragma once
// The recovery log of the payments, "ZelvantasErrorPagos.txt" in the working folder. One rule
// holds on every path after a bank, the card gateway or the airtime service has answered: the
// caller gets the answer whatever cannot be written, and what was not written (a row, an effect
// on another row, a consumption, a transaction log) or an outcome nobody knows gets a line here
// for a person to put right. When even this log cannot be written, the line goes to the server's
// own failure report (stderr, or syslog under systemd), so it is never lost silently.
#include <cstdint>
#include <string>

#include "runtime/call_context.hpp"

namespace zelvantas::payments {

inline constexpr const char* kRecoveryLog = "ZelvantasErrorPagos.txt";

// What a recovery line tells of an answered transaction.
struct RecoveryEntry {
    std::string operation;  // "Bancaria4", "Bancaria", "TiempoAire", ...
    std::int32_t EstacionID = 0;
    std::string NoControl;  // the control number, ticket or time stamp of the transaction
    std::int32_t BancariaID = 0;
    std::string Tarjeta;  // written truncated
    std::string Resultado;
    std::string AuthCode;
    double Importe = 0;
};

// "<time> -> <operation> - EstacionID: .. | NoControl: .. | BancariaID: .. | Tarjeta: .. |
// Resultado: .. | AuthCode: .. | Importe: .. ( <what failed> ) ". Never fails.
void write_recovery_line(runtime::CallContext& context, const RecoveryEntry& entry, const std::string& failure);

}  // namespace zelvantas::payments
