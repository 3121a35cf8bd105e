#pragma once
// The bank card operation that drives one of the bank's libraries itself (Bancaria2 the plain
// one, Bancaria3 the secure one): the transaction's row in Bancaria, the checks against a
// referenced transaction, the request pairs built from the station's settings file, the log of the
// sent transaction, the voucher, the bank's answer stored and an approved sale (or the reversal of
// a cancelled one) recorded as a consumption.
//
// Result codes (Auth.Codigo), a later one replacing an earlier one: 0 nothing refused it (the
// bank's own answer is in the voucher and PAYW_RESULT), 2 the row could not be written (its
// error's text), 3 no settings file for the station, 4 the library failed to send (its text),
// 5 referenced transaction not found, 6 it is already cancelled, 7 it belongs to another shift,
// 9 declined offline by the terminal (secure library only, answered with a voucher), 14 a refund
// or cancellation of the transaction has an unknown outcome, 15 a sale or pre-authorisation of the
// same station, sequence and card has one (unknown_holds.hpp). A send whose answer never came
// back is code 4 with "RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: <failure>".
//
// Files in the working folder: the station's "Banorte_<EstacionID>.txt"; the log of each sent
// transaction BitacoraBancaria/ddmmyyyy/Banorte_<OrderID>_<hhmmss>.txt (secrets masked); the
// recovery log "ZelvantasErrorPagos.txt" when the bank answered but the rows or consumptions
// could not be written.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LibraryZelvantas_types.hpp"
#include "payments/bank/protocol/bank_library.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

struct LibraryOperationResult {
    bool Accepted = false;
    std::int32_t Codigo = 0;
    std::string Mensaje;
    std::string AuthCode;
    std::string TicketFormatoCabecera;
    std::vector<std::string> TicketFormato;
    std::string Key;  // the key of an approved key request
};

// Runs the call; `Parametros` carries the secure library's fields (a plain call leaves Referencia
// empty and both decline flags false).
LibraryOperationResult run_library_operation(runtime::CallContext& context, LibraryKind kind,
                                             const LibraryZelvantas::Z_TBancariaParametros2& Parametros);

// The outcome into the answer record of an operation: the status, the authorisation code and the
// voucher (lines moved out of the outcome).
template <class Answer>
void put_outcome(LibraryOperationResult& outcome, Answer& answer) {
    answer.Auth->Accepted = outcome.Accepted;
    answer.Auth->Codigo = outcome.Codigo;
    answer.Auth->Mensaje = outcome.Mensaje;
    answer.AuthCode = outcome.AuthCode;
    answer.TicketFormatoCabecera = outcome.TicketFormatoCabecera;
    for (std::string& line : outcome.TicketFormato) answer.TicketFormato->push_back(std::move(line));
}

}  // namespace zelvantas::payments::bank
