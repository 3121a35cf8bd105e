#pragma once
// Bancaria4: a station terminal's bank card transaction (sale, pre-authorisation and its
// post-authorisation, cancellation, refund, reversal, key request) through the bank transaction
// object, with the transaction's row in Bancaria, the checks against a referenced transaction,
// the voucher, the approved sale's product lines as consumptions and the bank's answer stored.
//
// Result codes (Auth.Codigo): 0 nothing refused it (Auth.Mensaje the bank's text), 1 the row could
// not be written, 2 no settings file for the station, 5 referenced transaction not found, 6 it is
// already cancelled, 7 it belongs to another shift, 9 declined offline by the terminal, 10 refund
// above the transaction's amount, 11 and 13 refund of a transaction that is neither a sale nor a
// pre-authorisation (amount different, equal), 12 refund of a sale not closed, 14 a refund or
// cancellation of the transaction has an unknown outcome (PaywResult "U") until a person settles
// it, 15 a sale or pre-authorisation of the same station, sequence and card has one
// (unknown_holds.hpp). A transaction whose answer never came back is answered code 0 with
// "RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: <failure>".
//
// Files in the working folder: the station's "Banorte_<EstacionID>.txt", the transaction log
// Bitacoras/ddmmyyyy/Bancaria/NoControl-<NoControl>_<BancariaID>.txt, and the recovery log
// "ZelvantasErrorPagos.txt": a line for every answered transaction whose rows or consumptions
// could not be written (nothing of them is then written; the caller still gets the answer).
//
// Configuration keys read at each call: BancoPuente (the bank bridge), BancoServidor (the host of
// the gateway address sent to the bank), BancoTimeout (seconds a bridge call may take),
// CertificadosCA (trusted certificates of an https bridge; empty: the system's).
#include "LibraryZelvantas_types.hpp"
#include "payments/bank/operations/bank_operation_support.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

LibraryZelvantas::Z_Gas_TRespuestaBancaria2 Bancaria4(runtime::CallContext& context,
                                                      const LibraryZelvantas::Z_Gas_TParametrosBancaria& Parametros);

}  // namespace zelvantas::payments::bank
