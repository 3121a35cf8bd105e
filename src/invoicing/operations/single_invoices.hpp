#pragma once
// The operations that issue one invoice each: a receipt (FacturaRecibo), a coupon sale invoiced as
// product 1 (FacturaCupon), a credit note against an earlier invoice (FacturaNotaCredito) and a
// free invoice whose lines the caller built (GeneraOtrasFacturas). Each takes the series' next
// folio, completes the invoice and has the invoice writer store it (and, with electronic
// invoicing on, make its document).
//
// TMSGRespuesta: Ini the folio taken (-1 none left), Fin and Serie of the stored invoice, Code
// the writer's Codigo (-1 when the writer did not run), Accepted and Mensaje the writer's.
// Refusals before anything is stored or any key drawn (Accepted false, Code -1):
// - no folio left: Ini -1, "ERROR: No hay folios disponibles para realizar la facturar."
//   (FacturaRecibo: an empty message);
// - a series without a row: Ini -1, "ERROR: La serie no existe";
// - a price of 0: the writer's "ERROR: Precio en cero para el producto <n>", and the folio is
//   given back unused.
// The folio, the keys and the rows of one invoice are one transaction.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::single {

using runtime::CallContext;

LibraryZelvantas::TMSGRespuesta FacturaRecibo(CallContext& context, std::int32_t Cliente, double Importe,
                                              std::int32_t EstacionID, std::int32_t EmpleadoID,
                                              const std::string& SerieFactura, std::int32_t ProductoID,
                                              std::int32_t SerieID, std::int32_t FormaPagoID,
                                              std::int32_t MetodoPagoID, std::int32_t Estacion);

LibraryZelvantas::TMSGRespuesta FacturaCupon(CallContext& context, double Importe, std::int32_t ClienteID,
                                             std::int32_t EstacionID, std::int32_t EmpleadoID, std::int32_t SerieID,
                                             std::int32_t FormaPagoID, std::int32_t MetodoPagoID,
                                             const std::string& NumCtaPago);

LibraryZelvantas::TMSGRespuesta FacturaNotaCredito(CallContext& context,
                                                   const LibraryZelvantas::TDatosFactura& DatosFactura);

LibraryZelvantas::TMSGRespuesta GeneraOtrasFacturas(CallContext& context, std::int32_t RazonSocialID,
                                                    std::int32_t SerieID, std::int32_t UsuarioID,
                                                    const LibraryZelvantas::TDatosFactura& DatosFactura);

// A customer's account number as the invoice writes it: read as an integer, at least four digits
// ("12" -> "0012"); empty stays empty. Text that is no number raises.
std::string NumeroCuenta(const std::string& text);

}  // namespace zelvantas::invoicing::single
