#pragma once
// Coupon issue: batches of prepaid coupons of fixed amounts, each coupon with its 16-character
// barcode ("0005", a four-digit owner or issuer number, the coupon number in eight digits) and a
// short code (the coupon number over the installation's coupon alphabets).
//
// Every issue writes its batch and coupons in one transaction, a savepoint inside a caller's: a
// failure leaves none of its rows. Outside a caller's transaction the coupon and batch numbers are
// drawn before it, so a failed issue leaves gaps in the counters and never hands a number out twice.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupons {

using runtime::CallContext;

// The barcode of a coupon: "0005", `issuer` in at least four digits, `CuponID` in at least eight.
// Refuses (Error) an issuer outside 0..9999 and a coupon number outside 0..99,999,999: the barcode
// would no longer fit its 16 characters.
std::string coupon_barcode(std::int32_t issuer, std::int32_t CuponID);

// The validity date of coupons issued at `issued` (an OLE date): its date part plus `days`, 00:00.
double coupon_validity(double issued, std::int32_t days);

// Fills the existing batch `LoteCuponID` with the coupons of `Cupones`, barcodes under
// `Identificador`, valid VigenciaCupon days from today; sets the batch's validity even when no
// coupon is issued. An unknown batch or a barcode that does not fit is refused with nothing written.
void GeneraCupones(CallContext& context, std::int32_t LoteCuponID, std::int32_t ClienteID, std::int32_t EstacionID,
                   std::int32_t Identificador, const LibraryZelvantas::AGeneraCupon& Cupones, bool TipoCupon,
                   const std::string& Serie, std::int32_t aFolio);

// Creates a batch dated `Fecha` with its coupons, barcodes under the server's GasolineroID. Answers
// Accepted with the batch in ID and, for a single line, the barcode of its last coupon in Mensaje.
// Also the issue step of other coupon operations, called inside their transaction. A barcode that
// does not fit is refused (Error) with nothing written; a database failure raises.
LibraryZelvantas::TMSGRespuesta GeneraCupones2(CallContext& context, double Fecha, std::int32_t EstacionID,
                                              std::int32_t UsuarioID, std::int32_t TipoCupon,
                                              std::int32_t ClienteID, std::int32_t FacturaID,
                                              std::int32_t FolioAuth, std::int32_t TurnoID, double Total,
                                              const LibraryZelvantas::AGeneraCupon& Cupones);

// The five coupon alphabets loaded at start, each followed by CR LF.
std::string CaracteresCupon(CallContext& context);
// The coupon number of a short code; 0 for a text with a character outside the coupon characters.
// The coupon need not exist.
std::int32_t ClaveACupon(CallContext& context, const std::string& Clave);

}  // namespace zelvantas::operations::coupons
