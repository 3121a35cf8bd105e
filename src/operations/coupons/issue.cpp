/*
 * Two entry points insert coupons: GeneraCupones adds them to a batch that already exists,
 * GeneraCupones2 creates the batch as well. Both check the issuer and the lines, draw a block of
 * consecutive numbers through draw_coupons, then write from the planned list in one transaction.
 * The draw rejects numbers too wide for the barcode, so the inserts have only to format and store.
 * Validity is worked out once per call, which gives the batch and its new coupons the same date.
 * The last two functions serve the short codes from the alphabets in the settings.
 */
#include "operations/coupons/issue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "platform/system/error.hpp"
#include "runtime/coupon_code.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::operations::coupons {

namespace commands = data::commands;
namespace datasets = data::datasets;
using LibraryZelvantas::AGeneraCupon;
using LibraryZelvantas::TGeneraCupon;
using LibraryZelvantas::TMSGRespuesta;

namespace {

constexpr std::int32_t kMaxIssuer = 9'999;
// The largest eight-digit number; draw_coupons also uses it as the ceiling on how many coupons one
// call may ask for.
constexpr std::int32_t kMaxBarcodeCupon = 99'999'999;

// The four digits in coupon_barcode are a minimum width, not a maximum: issuer 10000 would print
// five and make the barcode 17 characters long. Both issue calls run this before drawing numbers,
// so a bad issuer uses none up.
void check_issuer(std::int32_t issuer) {
    if (issuer < 0 || issuer > kMaxIssuer)
        throw Error(fmt::format("The coupon issuer {} does not fit the barcode (0 to {})", issuer, kMaxIssuer));
}

// One coupon to insert: its line and its number.
struct PlannedCoupon {
    // Points into the caller's Cupones, so a plan must not outlive that list.
    const TGeneraCupon* line;
    std::int32_t CuponID;
};

// Draws the numbers of every coupon of the lines at once, so that the batch's coupons are
// consecutive, and hands them out in list order after checking that each barcode fits, before
// anything is written. More coupons than barcode numbers are refused before any is drawn.
std::vector<PlannedCoupon> draw_coupons(CallContext& context, const AGeneraCupon& Cupones) {
    std::int64_t count = 0;
    // A negative Cantidad counts as zero, matching the hand-out loop below, which then runs no
    // times; subtracting it would draw too small a block and give later lines numbers that were
    // never reserved. The 64-bit sum keeps large quantities from overflowing before the limit
    // check.
    for (const auto& item : Cupones) count += std::max(item->Cantidad, 0);
    if (count > kMaxBarcodeCupon)
        throw Error(fmt::format("{} coupons do not fit the barcode (at most {})", count, kMaxBarcodeCupon));
    std::vector<PlannedCoupon> planned;
    if (count == 0) return planned;
    const std::int64_t first =
        runtime::FolioBlock(context.connection(), "CuponID", "", static_cast<std::int32_t>(count));
    // The block is consecutive, so checking its two ends covers the numbers between. With first
    // 500 and quantities 2 and 3 the ends are 500 and 504; the first line gets 500 and 501, the
    // second 502 to 504.
    for (const std::int64_t CuponID : {first, first + count - 1})
        if (CuponID < 0 || CuponID > kMaxBarcodeCupon)
            throw Error(fmt::format("The coupon number {} does not fit the barcode", CuponID));
    planned.reserve(static_cast<std::size_t>(count));
    std::int32_t next = static_cast<std::int32_t>(first);
    for (const auto& item : Cupones) {
        const TGeneraCupon& line = *item;
        for (std::int32_t i = 0; i < line.Cantidad; ++i) planned.push_back({&line, next++});
    }
    return planned;
}

// Every coupon is worth more than zero (a negative one would raise its customer's credit) and its
// reference fits its column.
runtime::DoorCheck check_lines(const AGeneraCupon& Cupones) {
    // Gathers the refusal instead of raising it, because the callers differ: GeneraCupones turns
    // it into an Error, while GeneraCupones2 adds its own checks and answers it in Mensaje.
    runtime::DoorCheck door;
    for (const auto& item : Cupones)
        door.positive("Denominacion", item->Denominacion).column("Cupon", "Referencia", item->Referencia);
    return door;
}

double today(const CallContext& context) {
    const CivilTime now = context.now();
    return to_ole_date(CivilTime{now.year, now.month, now.day});
}

}  // namespace

std::string coupon_barcode(std::int32_t issuer, std::int32_t CuponID) {
    check_issuer(issuer);
    if (CuponID < 0 || CuponID > kMaxBarcodeCupon)
        throw Error(fmt::format("The coupon number {} does not fit the barcode", CuponID));
    // Issuer 12 and coupon 3456 give "0005" + "0012" + "00003456", that is "0005001200003456".
    return fmt::format("0005{:04d}{:08d}", issuer, CuponID);
}

// Dropping the time first keeps the result at midnight whatever the hour of issue: 45000.75 with
// 30 days gives 45030.0, not 45030.75.
double coupon_validity(double issued, std::int32_t days) {
    const CivilTime at = from_ole_date(issued);
    return to_ole_date(CivilTime{at.year, at.month, at.day}) + days;
}

void GeneraCupones(CallContext& context, std::int32_t LoteCuponID, std::int32_t ClienteID, std::int32_t EstacionID,
                   std::int32_t Identificador, const AGeneraCupon& Cupones, bool TipoCupon, const std::string& Serie,
                   std::int32_t aFolio) {
    check_issuer(Identificador);
    check_lines(Cupones).raise_if_refused();
    // The batch is looked up before the draw, so an unknown LoteCuponID uses up no coupon numbers.
    auto batch = context.dataset(datasets::spExisteLoteCupon);
    batch.param("LoteCuponID", LoteCuponID).open();
    if (batch.eof()) throw Error(fmt::format("The coupon batch {} does not exist", LoteCuponID));
    batch.close();

    const double vigencia = coupon_validity(today(context), context.settings().VigenciaCupon);
    const std::vector<PlannedCoupon> planned = draw_coupons(context, Cupones);

    runtime::Transaction transaction(context);
    context.command(commands::UpdateVigenciaLoteCupon)
        .param("Vigencia", data::DateTime{vigencia})
        .param("LoteCuponID", LoteCuponID)
        .execute();
    for (const PlannedCoupon& coupon : planned) {
        context.command(commands::Insert_dbo_Cupon)
            .param("CuponID", coupon.CuponID)
            .param("Importe", coupon.line->Denominacion)
            .param("FechaValido", data::DateTime{vigencia})
            .param("VolumenImporte", "I")
            .param("Status", "A")
            .param("Barras", coupon_barcode(Identificador, coupon.CuponID))
            .param("ClienteID", ClienteID)
            .param("EstacionID", EstacionID)
            .param("LoteCuponID", LoteCuponID)
            .param("Referencia", coupon.line->Referencia)
            .param("TipoCupon", TipoCupon)
            .param("Serie", Serie)
            .param("Folio", aFolio)
            .execute();
    }
    transaction.commit();
}

TMSGRespuesta GeneraCupones2(CallContext& context, double Fecha, std::int32_t EstacionID, std::int32_t UsuarioID,
                             std::int32_t TipoCupon, std::int32_t ClienteID, std::int32_t FacturaID,
                             std::int32_t FolioAuth, std::int32_t TurnoID, double Total, const AGeneraCupon& Cupones) {
    const std::int32_t issuer = context.settings().GasolineroID;
    check_issuer(issuer);
    TMSGRespuesta answer;
    answer.Accepted = false;
    runtime::DoorCheck door = check_lines(Cupones);
    // Bad amounts, references or dates come back as an answer with Accepted false, before any
    // number is drawn; issuer and numbering problems raise an Error instead, so callers must
    // expect both.
    if (!door.amount("Total", Total).date("Fecha", Fecha)) {
        answer.Mensaje = door.refusal();
        return answer;
    }
    const std::int32_t LoteCuponID = runtime::Folio(context.connection(), "LoteCuponID", "");
    // Counts from Fecha, whereas GeneraCupones counts from today, so a batch dated in the past
    // expires correspondingly earlier.
    const double vigencia = coupon_validity(Fecha, context.settings().VigenciaCupon);
    const std::vector<PlannedCoupon> planned = draw_coupons(context, Cupones);

    runtime::Transaction transaction(context);
    const CivilTime fecha = from_ole_date(Fecha);
    context.command(commands::Insert_dbo_LoteCupon)
        .param("LoteCuponID", LoteCuponID)
        .param("Fecha", data::DateTime{Fecha})
        .param("Ejercicio", fecha.year)
        .param("Periodo", fecha.month)
        .param("Dia", fecha.day)
        .param("FechaValido", data::DateTime{vigencia})
        .param("Total", Total)
        .param("Status", "A")
        .param("EstacionID", EstacionID)
        .param("ClienteID", ClienteID)
        .param("UsuarioID", UsuarioID)
        .param("FacturaID", FacturaID)
        .param("TurnoID", TurnoID)
        .execute();
    std::string last_barcode;
    for (const PlannedCoupon& coupon : planned) {
        last_barcode = coupon_barcode(issuer, coupon.CuponID);
        context.command(commands::Insert_dbo_Cupon2)
            .param("CuponID", coupon.CuponID)
            .param("Importe", coupon.line->Denominacion)
            .param("FechaValido", data::DateTime{vigencia})
            .param("VolumenImporte", "I")
            .param("Status", "A")
            .param("Barras", last_barcode)
            .param("ClienteID", ClienteID)
            .param("EstacionID", EstacionID)
            .param("LoteCuponID", LoteCuponID)
            .param("Referencia", coupon.line->Referencia)
            .param("TipoCupon", TipoCupon)
            .param("Folio", FolioAuth)
            .execute();
    }
    transaction.commit();

    // Set only after the commit, so an accepted answer never describes rows that failed to be
    // written.
    answer.Accepted = true;
    answer.ID = LoteCuponID;
    // Each pass of the loop overwrites last_barcode, so a single line with Cantidad 3 answers the
    // third barcode; with Cantidad 0 no coupon was inserted and the text is empty.
    if (Cupones.size() == 1) answer.Mensaje = last_barcode;
    return answer;
}

std::string CaracteresCupon(CallContext& context) {
    std::string text;
    for (const std::string& alphabet : context.settings().CaracteresCupon) text += alphabet + "\r\n";
    return text;
}

// Decodes with the same settings alphabets that CaracteresCupon hands out.
std::int32_t ClaveACupon(CallContext& context, const std::string& Clave) {
    return runtime::DecodificaCupon(context.settings().CaracteresCupon, Clave);
}

}  // namespace zelvantas::operations::coupons
