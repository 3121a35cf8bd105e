#pragma once
// Bancaria3: Bancaria2 through the bank's secure library, with the key request ("GET_KEY", the
// key answered in Key), the terminal's offline decline (code 9, with its voucher) and the chip's
// decline (sent as usual, its own voucher). A post-authorisation or cancellation writes no row of
// its own: an approved answer goes into the referenced transaction's row. How it runs, its codes
// and files: library_operation.hpp.
#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

LibraryZelvantas::Z_Gas_TRespuestaBancaria2 Bancaria3(runtime::CallContext& context,
                                                      const LibraryZelvantas::Z_TBancariaParametros2& Parametros);

}  // namespace zelvantas::payments::bank
