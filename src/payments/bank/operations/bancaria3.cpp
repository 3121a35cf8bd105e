/*
 * Runs a card operation through the bank's secure library, handing the parameters over as they
 * came, and puts the outcome into the answer.
 */
#include "payments/bank/operations/bancaria3.hpp"

#include "payments/bank/operations/library_operation.hpp"

namespace zelvantas::payments::bank {

LibraryZelvantas::Z_Gas_TRespuestaBancaria2 Bancaria3(runtime::CallContext& context,
                                                      const LibraryZelvantas::Z_TBancariaParametros2& Parametros) {
    LibraryOperationResult outcome = run_library_operation(context, LibraryKind::secure, Parametros);

    LibraryZelvantas::Z_Gas_TRespuestaBancaria2 result;
    put_outcome(outcome, result);
    // The key is set apart from put_outcome, which Bancaria2 uses as well.
    result.Key = outcome.Key;
    return result;
}

}  // namespace zelvantas::payments::bank
