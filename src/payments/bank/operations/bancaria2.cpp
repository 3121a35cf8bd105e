/*
 * Runs a card operation through the bank's plain library: the caller's parameters are copied into
 * the wider type that the shared run takes, and the outcome is put into this operation's own
 * answer type.
 */
#include "payments/bank/operations/bancaria2.hpp"

#include "payments/bank/operations/library_operation.hpp"

namespace zelvantas::payments::bank {

LibraryZelvantas::Z_Nodo_Bank_TRespuestaTransaccion Bancaria2(runtime::CallContext& context,
                                                              const LibraryZelvantas::Z_TBancariaParametros& Parametros) {
    // Fields of the wider type not assigned below keep their initial values. A field added to the
    // caller's type must be copied here too, or the shared run never sees it.
    LibraryZelvantas::Z_TBancariaParametros2 p;
    p.Total = Parametros.Total;
    p.Track2 = Parametros.Track2;
    p.EMVTags = Parametros.EMVTags;
    p.PosEntryMode = Parametros.PosEntryMode;
    p.Terminal = Parametros.Terminal;
    p.Fecha = Parametros.Fecha;
    p.EstacionID = Parametros.EstacionID;
    p.OrderID = Parametros.OrderID;
    p.BombaID = Parametros.BombaID;
    p.TramaID = Parametros.TramaID;
    p.NoControl = Parametros.NoControl;
    p.TipoTransaccion = Parametros.TipoTransaccion;
    p.DespachadorID = Parametros.DespachadorID;
    p.Despachador = Parametros.Despachador;
    p.TurnoID = Parametros.TurnoID;
    p.Consumo_ProductoID = Parametros.Consumo_ProductoID;
    p.Consumo_Cantidad = Parametros.Consumo_Cantidad;
    p.Consumo_Precio = Parametros.Consumo_Precio;
    p.Consumo_IEPS = Parametros.Consumo_IEPS;
    p.Tarjeta = Parametros.Tarjeta;
    // The library kind is what sets this call apart from Bancaria3, which passes
    // LibraryKind::secure to the same run.
    LibraryOperationResult outcome = run_library_operation(context, LibraryKind::plain, p);

    LibraryZelvantas::Z_Nodo_Bank_TRespuestaTransaccion result;
    put_outcome(outcome, result);
    return result;
}

}  // namespace zelvantas::payments::bank
