#pragma once
// A bank transaction is sent once. Its key is the station and the control number (NoControl); a
// sale or pre-authorisation is also the same request as an approved one of the same station,
// sequence (TramaID), card, amount and terminal time, whatever its control number. Once a request
// has been sent, a repeat of it is never sent again: it gets the answer stored for the first one
// (approved: the same authorisation code and no second set of consumptions; declined: the bank's
// decline) or, while that one's outcome is unknown, the hold (unknown_holds.hpp). The look-up
// runs before the checks of a referenced transaction, and again under the database's lock on the
// request, inside the transaction that would mark it as sent (mark_sent, bancaria_rows.hpp), so
// that of identical requests arriving together, on one server or on servers sharing the
// database, only one is sent.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payments/bank/rows/bancaria_rows.hpp"
#include "payments/bank/rows/unknown_holds.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

// The earlier attempt of a request and the answer stored for it.
struct SentAttempt {
    std::int32_t BancariaID = 0;
    std::string PaywResult;
    std::string AuthCode;
    std::string Referencia;
    std::string PaywCode;
    std::string TextResult;
    std::string BancoEmisor;
    std::string MarcaTarjeta;
    std::string TipoTarjeta;
    bool still_out = false;  // of unknown outcome and still out at the bank (unknown_holds.hpp)

    bool unknown() const;
    // What it holds back while its outcome is unknown.
    Hold hold() const;
};

// True for the transaction types that move money and so are sent once (a key request is not).
bool sent_once(std::string_view TipoTransaccion);

// The earlier attempt of the request `row` (as request_row makes it), leaving out the call's own
// row `own_row`; none for a type that is not sent once.
std::optional<SentAttempt> sent_before(runtime::CallContext& context, const BancariaRow& row, std::int32_t own_row);

// Takes the database's lock on the request's control number, held until the transaction ends.
void lock_request(runtime::CallContext& context, const BancariaRow& row);

// The code of a call of type `TipoTransaccion` held back by `hold`: 16 while what holds it is in
// progress (kEnProceso); otherwise 15 for a charge (sale, pre-authorisation, post-authorisation),
// 14 for a refund, cancellation or reversal.
std::int32_t held_code(std::string_view TipoTransaccion, Hold hold);

// What marking a transaction about to be sent found.
struct Marking {
    std::int32_t IntentoID = 0;          // the row marked as sent; 0 when nothing was marked
    std::optional<SentAttempt> before;  // the request's earlier attempt: the call answers from it
    Hold held = Hold::none;              // another charge like it of unknown outcome
};

// Marks a transaction about to be sent as of unknown outcome, referring to `RefNoControl`
// (Bancaria_Intento): its own row `BancariaID`, or when it has none (0), `row` inserted under a new
// key; out at the bank from now until the bank's time limit `bank_time_limit` and a margin have
// passed, sent by this process. Nothing is marked when the request was sent before (`before`), or
// while another charge like it is of unknown outcome (`held`, charge_hold): then it must not be
// sent. Runs inside write_ahead's store_attempt and first takes the database's locks on the
// request and on the charge, in that order.
Marking mark_sent(runtime::CallContext& context, std::int32_t BancariaID, BancariaRow row,
                  const std::string& RefNoControl, std::chrono::milliseconds bank_time_limit);

// Writes "E" and what the caller was told (`message`) into the call's own row `BancariaID` when
// the call sent nothing and its row has no result yet.
void settle_unsent(runtime::CallContext& context, std::int32_t BancariaID, const std::string& message);

}  // namespace zelvantas::payments::bank
