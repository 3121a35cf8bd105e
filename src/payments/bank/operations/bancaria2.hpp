#pragma once
// Bancaria2: a station terminal's bank card transaction (sale, pre-authorisation and its
// post-authorisation, cancellation, refund, reversal) through the bank's plain library, with one
// product on the sale's consumption. How it runs, its codes and files: library_operation.hpp.
#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

LibraryZelvantas::Z_Nodo_Bank_TRespuestaTransaccion Bancaria2(runtime::CallContext& context,
                                                              const LibraryZelvantas::Z_TBancariaParametros& Parametros);

}  // namespace zelvantas::payments::bank
