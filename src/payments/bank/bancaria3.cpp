/*
 * Runs a card operation through the bank's secure library and copies its outcome field by field
 * into the answer the caller gets; the parameters pass through unchanged.
 */
#include "payments/bank/bancaria3.hpp"

#include "payments/bank/library_operation.hpp"

namespace zelvantas::payments::bank {

LibraryZelvantas::Z_Gas_TRespuestaBancaria2 Bancaria3(runtime::CallContext& context,
                                                      const LibraryZelvantas::Z_TBancariaParametros2& Parametros) {
    LibraryOperationResult outcome = run_library_operation(context, LibraryKind::secure, Parametros);

    LibraryZelvantas::Z_Gas_TRespuestaBancaria2 result;
    result.Auth->Accepted = outcome.Accepted;
    result.Auth->Codigo = outcome.Codigo;
    result.Auth->Mensaje = outcome.Mensaje;
    result.AuthCode = outcome.AuthCode;
    result.TicketFormatoCabecera = outcome.TicketFormatoCabecera;
    result.Key = outcome.Key;
    // The voucher lines are moved, not copied, so outcome's own lines must not be read after this
    // loop.
    for (std::string& line : outcome.TicketFormato) result.TicketFormato->push_back(std::move(line));
    return result;
}

}  // namespace zelvantas::payments::bank
