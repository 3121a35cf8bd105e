/*
 * Serves customers' own systems with coupon requests by checking the customer first, then reading
 * or changing rows, and answering in a struct whose Auth part carries the outcome. Business
 * refusals are returned as a code and text, while failures leave as exceptions. The two writing
 * operations open a transaction after the customer check, take their locks, judge the data under
 * them and commit last, so an early return or a throw in between leaves nothing written. Issuing
 * is delegated to the coupons module and the credit figure comes from the authorization module.
 */
#include "operations/coupon_ws/web_service.hpp"

#include <fmt/format.h>

#include <vector>

#include "operations/authorization/card_authorization.hpp"
#include "operations/coupons/coupon_lock.hpp"
#include "operations/coupons/issue.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/numeric_helpers.hpp"
#include "schema_names.hpp"

namespace zelvantas::operations::coupon_ws {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;

namespace {

// These numbers reach the caller in Auth.Codigo, so changing one changes the interface. 0 is kept
// for "no refusal": check_customer returns it for a usable customer, and its callers test the code
// as a condition.
constexpr std::int32_t kClienteNoConfigurado = 30;
constexpr std::int32_t kClienteInactivo = 31;
constexpr std::int32_t kSinSaldo = 32;
constexpr std::int32_t kImporteNoValido = 33;
constexpr std::int32_t kFolioExiste = 34;
constexpr std::int32_t kFolioNoExiste = 35;
constexpr std::int32_t kCuponInactivo = 36;
constexpr std::int32_t kCuponEnCarga = 37;

// The text of a refusal; WS_CuponMovimientos words "nothing found" its own way.
std::string message_of(std::int32_t code, bool movimientos = false) {
    switch (code) {
        case kClienteNoConfigurado: return "EL CLIENTEID ESPECIFICADO NO EXISTE O NO SE ENCUENTRA CONFIGURADO";
        case kClienteInactivo: return "EL CLIENTE NO SE ENCUENTRA ACTIVO";
        case kSinSaldo: return "EL CLIENTE NO TIENE SALDO DISPONIBLE";
        case kImporteNoValido: return "EL IMPORTE ESPECIFICADO NO ES VALIDO";
        case kFolioExiste: return "EL FOLIO ESPECIFICADO YA EXISTE";
        case kFolioNoExiste: return movimientos ? "SIN MOVIMIENTOS" : "EL FOLIO ESPECIFICADO NO EXISTE";
        case kCuponInactivo: return "EL CUPON NO SE ENCUENTRA ACTIVO";
        case kCuponEnCarga: return "CUPON EN PROCESO DE CARGA";
        // A new code without its own case here would be sent with an empty text.
        default: return "";
    }
}

// Fills only Auth and does not end the operation: the caller has to return right after it, and the
// other fields of the answer keep what they held.
void refuse(Z_TAuth& auth, std::int32_t code, bool movimientos = false) {
    auth.Accepted = false;
    auth.Codigo = code;
    auth.Mensaje = message_of(code, movimientos);
}

// 0 for a customer open to outside access and active, else its refusal code.
std::int32_t check_customer(CallContext& context, std::int32_t ClienteID) {
    auto cliente = context.dataset(datasets::WS_ValidaCliente);
    cliente.param("ClienteID", ClienteID).open();
    // No row gives 30, so a caller cannot tell an unknown customer from one that is not configured
    // for this access.
    if (cliente.eof()) return kClienteNoConfigurado;
    if (cliente.as_text("Estatus") != "A") return kClienteInactivo;
    return 0;
}

// Returns the opened dataset on its first row. The issue wants it at eof (the folio is free),
// whereas the query and the cancellation need a row.
data::Dataset open_folio(CallContext& context, std::int32_t ClienteID, std::int32_t Folio) {
    auto folio = context.dataset(datasets::WS_ExisteFolioCupon);
    folio.param("ClienteID", ClienteID).param("Folio", Folio).open();
    return folio;
}

// The customer's available credit, or nothing when the customer has no credit row.
std::optional<double> available_credit(CallContext& context, std::int32_t ClienteID) {
    const std::optional<double> saldo = authorization::customer_credit(context, ClienteID);
    // No credit row is kept apart from a credit of 0: WS_CuponAlta answers 30 for the first and 32
    // for the second.
    if (!saldo) return std::nullopt;
    return runtime::Redondea(4, *saldo);
}

}  // namespace

Z_WS_TRespuetaAltaCupon WS_CuponAlta(CallContext& context, std::int32_t ClienteID, std::int32_t Folio,
                                     double Importe, const std::string& ReferenciaCupon) {
    // No code of the operation speaks of the reference: a longer one is a remote error.
    runtime::DoorCheck().column("Cupon", "Referencia", ReferenciaCupon, "ReferenciaCupon").raise_if_refused();
    Z_WS_TRespuetaAltaCupon answer;
    answer.Auth->Codigo = 0;
    if (const std::int32_t code = check_customer(context, ClienteID)) {
        refuse(*answer.Auth, code);
        return answer;
    }
    // A coupon of zero or less would raise the customer's credit instead of using it.
    if (!runtime::is_positive_amount(Importe)) {
        refuse(*answer.Auth, kImporteNoValido);
        return answer;
    }

    runtime::Transaction transaction(context);
    // Opened for its lock alone, the row is not read. It has to come before the folio and credit
    // reads, or two parallel requests could both find the folio free and the same credit unspent.
    context.dataset(datasets::WS_BloqueaCliente).param("ClienteID", ClienteID).open();
    if (!open_folio(context, ClienteID, Folio).eof()) {
        refuse(*answer.Auth, kFolioExiste);
        return answer;
    }
    const std::optional<double> saldo = available_credit(context, ClienteID);
    if (!saldo) {
        refuse(*answer.Auth, kClienteNoConfigurado);
        return answer;
    }
    // Both sides are rounded to 4 decimals, so binary noise does not refuse an exact fit: with a
    // credit of 100, an amount of 100.00004 compares as 100 and passes, while 100.0001 is refused.
    // An amount equal to the credit is accepted.
    if (*saldo < runtime::Redondea(4, Importe)) {
        refuse(*answer.Auth, kSinSaldo);
        return answer;
    }

    AGeneraCupon lineas;
    TGeneraCupon linea;
    linea.Cantidad = 1;
    // The batch is one line of one coupon, so this denomination equals the total, and Importe is
    // also passed as the total below.
    linea.Denominacion = Importe;
    linea.Referencia = ReferenciaCupon;
    lineas.push_back(std::move(linea));
    const TMSGRespuesta issued = coupons::GeneraCupones2(context, to_ole_date(context.now()), 0, -1, 0, ClienteID, 0,
                                                         Folio, 0, Importe, lineas);
    if (!issued.Accepted) throw Error("EArgumentException", issued.Mensaje);  // rolls the lock back
    transaction.commit();

    answer.Auth->Accepted = true;
    // ID is the batch number (QuemarCupon2 looks up its new coupon by it as LoteCuponID), not the
    // Folio the caller sent. Mensaje holds the barcode on success and the reason on a refusal,
    // which is why Accepted is tested first.
    answer.Folio = issued.ID;
    answer.CuponBarras = issued.Mensaje;
    return answer;
}

Z_WS_TCuponDatos WS_CuponConsulta(CallContext& context, std::int32_t ClienteID, std::int32_t Folio) {
    Z_WS_TCuponDatos answer;
    answer.Auth->Codigo = 0;
    if (const std::int32_t code = check_customer(context, ClienteID)) {
        refuse(*answer.Auth, code);
        return answer;
    }
    auto cupon = open_folio(context, ClienteID, Folio);
    if (cupon.eof()) {
        refuse(*answer.Auth, kFolioNoExiste);
        return answer;
    }
    // The status is reported, not judged: a consumed or cancelled coupon is answered as accepted
    // too.
    answer.LoteID = cupon.as_integer("LoteCuponID");
    answer.Fecha = cupon.as_date_time("Fecha");
    answer.FechaConsumo = cupon.as_date_time("FechaConsumo");
    answer.Referencia = cupon.as_text("Referencia");
    answer.Importe = cupon.as_double("Importe");
    answer.Estatus = cupon.as_text("Status");
    answer.CuponID = cupon.as_integer("CuponID");
    answer.EstacionID = cupon.as_integer("ConsumoEstacionID");
    answer.TramaID = cupon.as_integer("ConsumoSecuencia");
    answer.Folio = cupon.as_integer("Folio");
    answer.ConsumoImporte = cupon.as_double("ConsumoImporte");
    answer.Auth->Accepted = true;
    return answer;
}

Z_TRespuestaGenerica WS_CuponCancela(CallContext& context, std::int32_t ClienteID, std::int32_t Folio) {
    Z_TRespuestaGenerica answer;
    answer.Auth->Codigo = 0;
    if (const std::int32_t code = check_customer(context, ClienteID)) {
        refuse(*answer.Auth, code);
        return answer;
    }

    runtime::Transaction transaction(context);
    std::int32_t CuponID = 0, LoteCuponID = 0;
    {
        auto cupon = open_folio(context, ClienteID, Folio);
        if (cupon.eof()) {
            refuse(*answer.Auth, kFolioNoExiste);
            return answer;
        }
        // Only the keys are kept from this read. The status is left out because it was read before
        // the lock and may be stale by the time it is judged.
        CuponID = cupon.as_integer("CuponID");
        LoteCuponID = cupon.as_integer("LoteCuponID");
    }
    // Lock the batch's coupons, then judge the folio's coupon as it stands under the lock: a load
    // burning it now either finished before (consumed: refused) or waits for the cancellation.
    std::vector<std::int32_t> lote;
    {
        auto cupones = context.dataset(datasets::WS_CuponesLote);
        cupones.param("ClienteID", ClienteID).param("LoteCuponID", LoteCuponID);
        for (cupones.open(); !cupones.eof(); cupones.next()) lote.push_back(cupones.as_integer("CuponID"));
    }
    // Stays empty if the folio's coupon is not among the locked ones, which then counts as not
    // active.
    std::string status;
    bool held = false;  // a load holds a coupon of the batch: its burn needs it active
    for (const coupons::LockedCoupon& locked : coupons::lock_coupons(context, lote)) {
        if (locked.CuponID == CuponID) status = locked.Status;
        // A reservation counts only on a coupon still active. With coupon 10 of the folio active
        // and coupon 11 of the same batch active and reserved, status is "A" and held is true, so
        // the whole batch is refused with 37.
        held = held || (locked.reserved && locked.Status == "A");
    }
    // Tested before held, so an inactive folio coupon answers 36 even while a load holds another
    // coupon of the batch.
    if (status != "A") {
        refuse(*answer.Auth, kCuponInactivo);
        return answer;
    }
    if (held) {
        refuse(*answer.Auth, kCuponEnCarga);
        return answer;
    }
    // Taken once so that the coupons and their batch carry the same cancellation time.
    const data::DateTime cancelo{to_ole_date(context.now())};
    context.command(commands::WS_CancelaCupon)
        .param("ClienteID", ClienteID)
        .param("LoteCuponID", LoteCuponID)
        .param("FechaCancelo", cancelo)
        .execute();
    context.command(commands::WS_CancelaLoteCupon)
        .param("ClienteID", ClienteID)
        .param("LoteCuponID", LoteCuponID)
        .param("FechaCancelo", cancelo)
        .execute();
    transaction.commit();
    answer.Auth->Accepted = true;
    return answer;
}

Z_WS_TCupones WS_CuponMovimientos(CallContext& context, std::int32_t ClienteID, double FechaIni, double FechaFin) {
    Z_WS_TCupones answer;
    const CivilTime inicio = from_ole_date(FechaIni);
    answer.Auth->Codigo = 0;
    // Set before the checks, but refuse overwrites it, so the date survives only in a successful
    // answer. A FechaIni of 45292 gives "01/01/2024".
    answer.Auth->Mensaje = fmt::format("{:02}/{:02}/{:04}", inicio.day, inicio.month, inicio.year);
    if (const std::int32_t code = check_customer(context, ClienteID)) {
        refuse(*answer.Auth, code);
        return answer;
    }
    auto cupones = context.dataset(datasets::WS_ReporteCupones);
    cupones.param("ClienteID", ClienteID)
        .param("FechaIni", data::DateTime{FechaIni})
        .param("FechaFin", data::DateTime{FechaFin})
        .open();
    if (cupones.eof()) {
        // Shares code 35 with an unknown folio; the flag changes only the text, to "SIN
        // MOVIMIENTOS".
        refuse(*answer.Auth, kFolioNoExiste, true);
        return answer;
    }
    // Adds one entry per coupon row, so a batch of several coupons repeats its LoteID.
    for (; !cupones.eof(); cupones.next()) {
        Z_WS_TCuponDatos2 cupon;
        cupon.LoteID = cupones.as_integer("LoteCuponID");
        cupon.Fecha = cupones.as_date_time("Fecha");
        cupon.ConsumoFecha = cupones.as_date_time("FechaConsumo");
        cupon.Referencia = cupones.as_text("Referencia");
        cupon.Importe = cupones.as_double("Importe");
        cupon.Estatus = cupones.as_text("Status");
        cupon.CuponID = cupones.as_integer("CuponID");
        cupon.ConsumoEstacionID = cupones.as_integer("ConsumoEstacionID");
        cupon.ConsumoTramaID = cupones.as_integer("ConsumoSecuencia");
        cupon.Folio = cupones.as_integer("Folio");
        cupon.ConsumoBombaID = cupones.as_integer("ConsumoBombaID");
        cupon.ConsumoImporte = cupones.as_double("ConsumoImporte");
        answer.Cupones->push_back(std::move(cupon));
    }
    answer.Auth->Accepted = true;
    return answer;
}

}  // namespace zelvantas::operations::coupon_ws
