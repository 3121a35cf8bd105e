/*
 * Claims an invoice with one statement whose row count tells who won, releases it at scope end,
 * and words the loser's answer from the stamp columns.
 */
#include "invoicing/operations/stamping_claim.hpp"

#include "platform/data/connection.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing {

StampingClaim::StampingClaim(runtime::CallContext& context, std::int32_t FacturaID)
    : context_(context), FacturaID_(FacturaID) {
    // With any count but 1, held_ stays false and the destructor leaves another caller's claim
    // alone.
    held_ = context.command(data::commands::Factura_ReservaTimbrado).param("FacturaID", FacturaID).execute() == 1;
}

StampingClaim::~StampingClaim() {
    if (!held_) return;
    // An exception leaving a destructor would end the program, so a failed release is only logged.
    try {
        context_.command(data::commands::Factura_LiberaTimbrado).param("FacturaID", FacturaID_).execute();
    } catch (const std::exception& e) {
        // The claim runs out by itself.
        context_.log_error("Releasing the stamping claim", e.what());
    }
}

LibraryZelvantas::Z_TRespuestaMensaje not_claimed(runtime::CallContext& context, std::int32_t FacturaID) {
    auto timbre = context.dataset(data::datasets::Factura_Timbre);
    timbre.param("FacturaID", FacturaID).open();
    // Either column is enough: a seal without its UUID also answers as already stamped.
    const bool timbrada = !timbre.as_text("UUID").empty() || !timbre.as_text("SelloSAT").empty();
    LibraryZelvantas::Z_TRespuestaMensaje respuesta;
    respuesta.Codigo = 2;
    respuesta.Mensaje = timbrada ? "ERROR: La factura ya se encuentra timbrada."
                                 : "ERROR: La factura se encuentra en proceso de timbrado";
    return respuesta;
}

}  // namespace zelvantas::invoicing
