/*
 * Locks a coupon row with one statement, reads its state with a second, and hands the result back
 * as a LockedCoupon value. Sets of coupons go through that same single lock one after another, and
 * owners_of_active reduces the outcome to customers. The values hold only while the caller's
 * transaction is open, so checks and writes based on them belong inside it.
 */
#include "operations/coupons/coupon_lock.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::operations::coupons {

namespace datasets = data::datasets;

LockedCoupon lock_coupon(CallContext& context, std::int32_t CuponID) {
    // The lock lasts as long as the transaction; with none open it would end with its own
    // statement and protect nothing.
    if (!context.connection().in_transaction())
        throw Error("A coupon is locked only inside a transaction");
    context.dataset(datasets::spBloqueaCupon).param("CuponID", CuponID).open();
    // Read in a statement of its own: on PostgreSQL each statement sees what was committed before
    // it began, so this one sees the work of a call that held the lock before us.
    auto row = context.dataset(datasets::spEstadoCupon);
    row.param("CuponID", CuponID).open();
    LockedCoupon coupon;
    coupon.CuponID = CuponID;
    // A number without a row is reported here, not raised, so callers test exists before relying
    // on the other fields.
    coupon.exists = !row.eof();
    coupon.Status = row.as_text("Status");
    coupon.Barras = row.as_text("Barras");
    coupon.ClienteID = row.as_integer("ClienteID");
    coupon.reserved = row.as_integer("Reservas") > 0;
    coupon.Grupo = row.as_integer("Grupo");
    coupon.FechaReserva = row.as_date_time("FechaReserva");
    return coupon;
}

std::string held_coupon_text(const std::string& shown, const LockedCoupon& coupon) {
    if (coupon.Grupo == 0) return shown;
    const CivilTime at = from_ole_date(coupon.FechaReserva);
    return fmt::format("{} (grupo {} desde {:02}/{:02}/{:04} {:02}:{:02})", shown, coupon.Grupo, at.day, at.month,
                       at.year, at.hour, at.minute);
}

std::vector<LockedCoupon> lock_coupons(CallContext& context, std::vector<std::int32_t> CuponIDs) {
    std::sort(CuponIDs.begin(), CuponIDs.end());
    // std::unique drops only neighbouring repeats, hence the sort before it: {7, 3, 7} becomes {3,
    // 7}.
    CuponIDs.erase(std::unique(CuponIDs.begin(), CuponIDs.end()), CuponIDs.end());
    std::vector<LockedCoupon> locked;
    locked.reserve(CuponIDs.size());
    for (const std::int32_t CuponID : CuponIDs) locked.push_back(lock_coupon(context, CuponID));
    return locked;
}

std::vector<std::int32_t> owners_of_active(const std::vector<LockedCoupon>& coupons) {
    std::vector<std::int32_t> owners;
    for (const LockedCoupon& coupon : coupons)
        if (coupon.Status == "A") owners.push_back(coupon.ClienteID);
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

}  // namespace zelvantas::operations::coupons
