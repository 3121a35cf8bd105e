#pragma once
// Coupon invoicing by customer: GeneraFacturasXClienteCupones links a customer's pending coupon
// loads, chosen by ticket ("@n@" each in Productos), to an invoice stored beforehand under a series
// and folio, and writes that invoice's receivable movement and balance document ("FACTURA
// CUPONES: <serie><folio>"), one of each for all the loads whatever their VAT rate. Result: the
// movement's number; 0 when there is nothing to bill; -2 when no invoice has that series and
// folio; -3 when the invoice's movement exists already (nothing is written). One transaction.
//
// FolioActual2: the folio when no invoice of the series has it and it lies within this server's
// station owner's folio range (Gasolinero.FolioInicial .. FolioFinal); -1 otherwise.
#include <cstdint>
#include <string>

#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::coupons {

using runtime::CallContext;

std::int32_t GeneraFacturasXClienteCupones(CallContext& context, std::int32_t ClienteID, const std::string& Productos,
                                           double FechaCorte, double FechaContable, std::int32_t EmpleadoID,
                                           const std::string& Serie, std::int32_t aFolio);

std::int32_t FolioActual2(CallContext& context, const std::string& Serie, std::int32_t folio);

}  // namespace zelvantas::invoicing::coupons
