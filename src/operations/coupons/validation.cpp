/*
 * Decides whether a presented coupon may be used, then either reserves it or burns it. The
 * validating calls share one path: the text becomes a lookup key, the coupon is read without a
 * lock, a transaction locks it, and the status and reservation found under that lock are judged.
 * ObtenCuponValido and VerificaCuponAdmon end in a stored authorisation, while CuponManual marks
 * the coupon as used and records its consumption in the same transaction. An empty MsnError after
 * the checks is the sign that the coupon passed, so a new check must set a message to refuse.
 * ClienteCupon and StatusCupon are plain reads that take no lock.
 */
#include "operations/coupons/validation.hpp"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <optional>

#include "operations/authorization/pending_authorizations.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/coupons/coupon_lock.hpp"
#include "operations/lookups/lookups.hpp"
#include "platform/system/error.hpp"
#include "runtime/coupon_code.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::coupons {

namespace datasets = data::datasets;
using LibraryZelvantas::TAutoriza;
using LibraryZelvantas::TCuponValido;

namespace {

constexpr const char* kNoExiste = "CODIGO DE CUPON NO EXISTE";
constexpr const char* kSoloCaja = "ESTE CUPON NO PUEDE SER CONSUMIDO EN PISO";
constexpr const char* kConsumido = "ESTE CUPON YA FUE CONSUMIDO";
constexpr const char* kCancelado = "ESTE CUPON FUE CANCELADO";
constexpr const char* kOtroCliente = "EL CUPON NO ES^DEL MISMO CLIENTE";
// Reported both when the lock shows an existing reservation and when a failed store turns out to
// have lost to another call.
constexpr const char* kEnCarga = "CUPON EN PROCESO DE CARGA";
constexpr const char* kCaducado = "EL CUPON HA CADUCADO^ ^VERIFIQUE FECHA^DE VENCIMIENTO";
// The same refusal as kCaducado without the "^" breaks, for the answer of CuponManual.
constexpr const char* kCaducadoCaja = "EL CUPON HA CADUCADO VERIFIQUE FECHA DE VENCIMIENTO";
constexpr const char* kNoRegistrado = "EL CUPON NO SE PUDO REGISTRAR";
constexpr const char* kErrorAutorizacion = "ERROR AL SOLIICTAR^LA AUTORIZACION";
// Compared with Autoriza.Referencia: a request carrying this text skips the cash-desk-only check
// of ObtenCuponValido.
constexpr const char* kCaja = "CAJA";

// A presented text of up to this many characters is a short code; a longer one a barcode.
constexpr std::size_t kShortCodeLength = 10;
// The administrative validation looks up barcodes only.
constexpr std::size_t kAdminMinimumLength = 12;

// How a presented coupon is looked up: by number (a short code, decoded) or by barcode.
struct CouponKey {
    bool by_number = false;
    // Meaningful only when by_number is true; otherwise Barras holds the key and this stays 0.
    std::int32_t CuponID = 0;
    std::string Barras;
};

// Length alone decides: a text of 10 characters is decoded into a coupon number with the
// configured CaracteresCupon, one of 11 is taken as a barcode unchanged. An empty text also goes
// to the decoder.
CouponKey key_of(const CallContext& context, const std::string& presented) {
    if (presented.size() <= kShortCodeLength)
        return {true, runtime::DecodificaCupon(context.settings().CaracteresCupon, presented), {}};
    return {false, 0, presented};
}

// A coupon with its customer and its batch's validity.
struct CouponRow {
    std::int32_t CuponID = 0;
    double Importe = 0;
    // As read before the lock, so it may be out of date by the time the coupon is judged; the
    // callers decide on LockedCoupon's Status instead.
    std::string Status;
    std::string Referencia;
    std::string Barras;
    std::int32_t ClienteID = 0;
    std::string Nombre;
    std::string RazonSocial;
    std::string Domicilio;
    std::string RFC;
    std::string CuentaContable;
    std::int32_t TarjetaID = 0;
    std::int32_t GasolineroID = 0;
    double FechaValido = 0;
    // Leaves ObtenCuponValido as text in the answer's CuentaContable.
    double ClasificacionCupon = 0;
};

// The two datasets differ in their key parameter but must deliver the same columns, since one
// block reads both. No row gives nullopt, which callers report as a coupon that does not exist.
// The read takes no lock; lock_coupon has to follow before anything is decided on the status.
std::optional<CouponRow> find_coupon(CallContext& context, const CouponKey& key) {
    auto row = context.dataset(key.by_number ? datasets::spObtenCuponValidoNumero : datasets::spObtenCuponValido);
    if (key.by_number) row.param("CuponID", key.CuponID);
    else row.param("Barras", key.Barras);
    row.open();
    if (row.eof()) return std::nullopt;
    CouponRow coupon;
    coupon.CuponID = row.as_integer("CuponID");
    coupon.Importe = row.as_double("Importe");
    coupon.Status = row.as_text("Status");
    coupon.Referencia = row.as_text("Referencia");
    coupon.Barras = row.as_text("Barras");
    coupon.ClienteID = row.as_integer("ClienteID");
    coupon.Nombre = row.as_text("Nombre");
    coupon.RazonSocial = row.as_text("RazonSocial");
    coupon.Domicilio = row.as_text("Domicilio");
    coupon.RFC = row.as_text("RFC");
    coupon.CuentaContable = row.as_text("CuentaContable");
    coupon.TarjetaID = row.as_integer("TarjetaID");
    coupon.GasolineroID = row.as_integer("GasolineroID");
    coupon.FechaValido = row.as_date_time("FechaValido");
    coupon.ClasificacionCupon = row.as_double("ClasificacionCupon");
    return coupon;
}

// A coupon without a row counts as not restricted, so an unknown coupon falls through to the "does
// not exist" answer rather than this refusal.
bool cash_desk_only(CallContext& context, const CouponKey& key) {
    auto tipo = context.dataset(key.by_number ? datasets::spTipoCuponNumero : datasets::spTipoCupon);
    // Both datasets name the parameter CUPONID, but it carries a number in one and the barcode
    // text in the other.
    if (key.by_number) tipo.param("CUPONID", key.CuponID);
    else tipo.param("CUPONID", key.Barras);
    tipo.open();
    return !tipo.eof() && tipo.as_boolean("TIPOCUPON");
}

// Leaves out the time of day, so that two moments of the same day compare as equal.
CivilTime date_of(const CivilTime& at) { return {at.year, at.month, at.day}; }

// Whole days: a coupon is valid through the day of its batch's FechaValido.
bool expired(const CallContext& context, double FechaValido) {
    // With a FechaValido on the 15th, a call at 23:59 on the 15th compares equal and passes; one
    // at 00:00 on the 16th is refused. Comparing full times would refuse the coupon during its
    // last day.
    return date_of(from_ole_date(FechaValido)) < date_of(context.now());
}

// A number in its general, shortest decimal form with "." (0, 2, 1.5).
std::string general_decimal(double value) { return fmt::format("{:.15g}", value); }

// The coupon fields the validating answers share.
void copy_coupon(const CouponRow& coupon, TCuponValido& answer) {
    answer.CuponID = coupon.CuponID;
    answer.Importe = coupon.Importe;
    // The status from the unlocked read; both callers replace it with the locked one.
    answer.Status = coupon.Status;
    // The answer's Referencia is the barcode, not the row's own Referencia, so a coupon presented
    // by short code comes back with its barcode.
    answer.Referencia = coupon.Barras;
    answer.Nombre = coupon.Nombre;
    answer.RazonSocial = coupon.RazonSocial;
    answer.Domicilio = coupon.Domicilio;
    answer.RFC = coupon.RFC;
    answer.TarjetaID = coupon.TarjetaID;
    answer.ClienteID = coupon.ClienteID;
    answer.GasolineroID = coupon.GasolineroID;
    answer.VehiculoID = 0;
}

// The coupon authorisation that reserves a coupon for a load.
TAutoriza reservation(const CallContext& context, const CouponRow& coupon, TAutoriza request) {
    // Overwrites only what identifies a coupon reservation. EstacionID, PosicionCarga and
    // ClienteID pass through from the request, and the callers give ClienteID different meanings:
    // the group in ObtenCuponValido, the customer in VerificaCuponAdmon.
    request.Fecha = to_ole_date(context.now());
    request.Importe = coupon.Importe;
    request.Cantidad = 0;
    request.ImporteCantidad = "I";
    // The barcode is the key by which store_reservation later looks for a competing authorisation.
    request.Referencia = coupon.Barras;
    request.VehiculoID = coupon.CuponID;
    request.Tipo = authorization::kTipoCupon;
    return request;
}

// Stores the reservation and commits the transaction that holds the coupon's lock. On a failure
// nothing is stored and the answer says why: another call reserved the coupon first, or the store
// itself failed. Returns the new authorisation's number, 0 when nothing was stored.
std::int32_t store_reservation(CallContext& context, std::optional<runtime::Transaction>& transaction,
                               TAutoriza& Autorizacion, TCuponValido& answer) {
    // The commit is inside the try, so a failure at commit also becomes a refusal in the answer
    // instead of an exception.
    try {
        Autorizacion.AutorizacionID = runtime::Folio(context.connection(), "AutorizacionID", "");
        authorization::store_authorization(context, Autorizacion);
        transaction->commit();
        return Autorizacion.AutorizacionID;
    } catch (const std::exception& e) {
        context.log_error("ObtenCuponValido: storing the reservation", e.what());
        // Ends the transaction before the lookup below. Otherwise the lookup could find this
        // call's own uncommitted row and report the coupon as reserved by someone else.
        transaction.reset();
        answer.Valido = false;
        answer.MsnError = authorization::BuscaAutorizacion(context, Autorizacion.Referencia) ? kEnCarga
                                                                                             : kErrorAutorizacion;
        return 0;
    }
}

}  // namespace

// A refused coupon that was found still returns its data, with Valido false and the reason in
// MsnError; one that was not found returns only the message.
TCuponValido ObtenCuponValido(CallContext& context, const std::string& Barras, std::int32_t Grupo,
                              const TAutoriza& Autoriza) {
    TCuponValido answer;
    const CouponKey key = key_of(context, Barras);
    const std::optional<CouponRow> coupon = find_coupon(context, key);
    // Stands as the answer when no coupon is found; it is cleared below once there is one.
    answer.MsnError = kNoExiste;
    answer.Valido = false;
    if (Autoriza.Referencia != kCaja && cash_desk_only(context, key)) {
        answer.MsnError = kSoloCaja;
        return answer;
    }

    // Both stay 0 unless the reservation is committed, so the log line shows zeros for a refusal.
    std::int32_t stored = 0;
    std::int32_t stored_group = 0;
    if (coupon) {
        // Drawn for every coupon that gets this far, valid or not, outside the reservation's
        // transaction: the number is the station's whatever happens next.
        answer.Grupo = Grupo != 0 ? Grupo : runtime::Folio(context.connection(), "Grupo", "");
        copy_coupon(*coupon, answer);
        answer.CuentaContable = general_decimal(coupon->ClasificacionCupon);
        answer.MsnError.clear();

        // Held in an optional so that store_reservation can end it early on a failure. When a
        // check refuses the coupon, it goes out of scope without a commit.
        std::optional<runtime::Transaction> transaction(std::in_place, context);
        const LockedCoupon locked = lock_coupon(context, coupon->CuponID);
        answer.Status = locked.Status;
        // Each failing check writes over the one before: the last one is reported.
        if (locked.Status != "A") answer.MsnError = kConsumido;
        // Must come after the check for "A": a cancelled coupon fails both, first getting the
        // "consumed" message and then this one.
        if (locked.Status == "I") answer.MsnError = kCancelado;
        // A request with ClienteID 0 names no customer and accepts a coupon of any customer.
        if (Autoriza.ClienteID != 0 && Autoriza.ClienteID != coupon->ClienteID) answer.MsnError = kOtroCliente;
        if (locked.reserved) answer.MsnError = kEnCarga;
        if (expired(context, coupon->FechaValido)) answer.MsnError = kCaducado;

        if (answer.MsnError.empty()) {
            // Provisional: store_reservation sets it back to false if the reservation cannot be
            // stored.
            answer.Valido = true;
            TAutoriza Autorizacion;
            Autorizacion.EstacionID = Autoriza.EstacionID;
            Autorizacion.PosicionCarga = Autoriza.PosicionCarga;
            // For this kind of reservation ClienteID carries the group number, not the coupon's
            // customer.
            Autorizacion.ClienteID = answer.Grupo;
            Autorizacion.Odometro = 0;
            Autorizacion = reservation(context, *coupon, Autorizacion);
            stored = store_reservation(context, transaction, Autorizacion, answer);
            if (stored != 0) stored_group = Autorizacion.ClienteID;
        }
    }
    context.logs().write(kDebugLog,
                         runtime::format_text("Autoriza Cupon: %d - Ref: %s - Grupo: %d", stored, answer.Referencia,
                                              stored_group),
                         false, false);
    return answer;
}

TCuponValido VerificaCuponAdmon(CallContext& context, const std::string& Referencia, const TAutoriza& Autoriza) {
    TCuponValido answer;
    answer.Valido = false;
    answer.MsnError = kNoExiste;
    // A text of 12 characters is refused here as not existing, without a query; 13 is the shortest
    // that is looked up.
    if (Referencia.size() <= kAdminMinimumLength) return answer;
    const std::optional<CouponRow> coupon = find_coupon(context, CouponKey{false, 0, Referencia});
    if (!coupon) return answer;

    // Opened only once the coupon is known, so unknown barcodes never start a transaction.
    std::optional<runtime::Transaction> transaction(std::in_place, context);
    const LockedCoupon locked = lock_coupon(context, coupon->CuponID);
    // The first failing check is reported.
    if (locked.Status == "I") answer.MsnError = kCancelado;
    else if (locked.Status != "A") answer.MsnError = kConsumido;
    else if (locked.reserved) answer.MsnError = kEnCarga;
    else answer.MsnError.clear();
    // Unlike ObtenCuponValido, a refusal here carries the message without the coupon's data, which
    // is copied only after the checks pass.
    if (!answer.MsnError.empty()) return answer;

    answer.Valido = true;
    copy_coupon(*coupon, answer);
    answer.Status = locked.Status;
    // Starts from the caller's request, so fields that reservation does not set, such as
    // EstacionID, are stored as sent.
    TAutoriza Autorizacion = reservation(context, *coupon, Autoriza);
    Autorizacion.PosicionCarga = 1;
    Autorizacion.ClienteID = coupon->ClienteID;
    // The returned number is not needed: on failure the function has already written the refusal
    // into the answer.
    store_reservation(context, transaction, Autorizacion, answer);
    return answer;
}

TCuponValido CuponManual(CallContext& context, std::int32_t EstacionID, std::int32_t TurnoID, std::int32_t BombaID,
                         const std::string& Barras) {
    TCuponValido answer;
    answer.Valido = false;
    const std::optional<CouponRow> coupon = find_coupon(context, key_of(context, Barras));
    if (!coupon) {
        answer.MsnError = kNoExiste;
        return answer;
    }

    // Covers everything down to the commit. Each return or exception before it leaves the coupon
    // unburnt and the consumption unrecorded.
    runtime::Transaction transaction(context);
    const LockedCoupon locked = lock_coupon(context, coupon->CuponID);
    // Each failing check writes over the one before: the last one is reported.
    if (locked.Status != "A") answer.MsnError = kConsumido;
    if (locked.Status == "I") answer.MsnError = kCancelado;
    if (locked.reserved) answer.MsnError = kEnCarga;
    if (expired(context, coupon->FechaValido)) answer.MsnError = kCaducadoCaja;
    if (!answer.MsnError.empty()) return answer;

    const double Precio = lookups::PrecioProducto(context, 1);
    // Written as a negation so that a NaN is refused along with zero and negative prices. The
    // price divides the amount below, and the check comes before the ticket number is drawn.
    if (!(Precio > 0)) throw Error("Product 1 has no price: the manual coupon cannot be recorded");
    answer.Importe = coupon->Importe;

    const CivilTime now = context.now();
    LibraryZelvantas::TConsumo Consumo;
    Consumo.SecuenciaVenta = runtime::Folio(context.connection(), "TicketID", "");
    Consumo.Serie = "CM";
    Consumo.EstacionID = EstacionID;
    Consumo.Turno = TurnoID;
    Consumo.PosicionCarga = BombaID;
    consumption::set_load_time(Consumo, now);
    Consumo.Kilometraje = 0;
    // The text as presented, so a coupon entered by short code is recorded under that code, not
    // its barcode.
    Consumo.Referencia = Barras;
    Consumo.Tarjeta = Barras;
    Consumo.ProductoID = 1;
    Consumo.Importe = coupon->Importe;
    Consumo.Precio = Precio;
    // The coupon has an amount but no quantity, so the quantity is derived: an amount of 500 at a
    // price of 25 gives 20.
    Consumo.Cantidad = coupon->Importe / Precio;
    Consumo.ImpuestoPorcentaje = lookups::IVAEstacion(context, EstacionID);
    Consumo.ImpuestoImporte = runtime::CalculaImpuestoIncluido(Consumo.Importe, Consumo.ImpuestoPorcentaje);
    Consumo.CuentaContable = "";
    Consumo.ManualAutomatico = "A";
    Consumo.ClienteID = coupon->ClienteID;
    Consumo.GasolineroID = lookups::GasolineroID(context);

    // The burn is conditional on the coupon being active and free, as it was read under the lock.
    const std::int64_t burnt = context.command(data::commands::spModificaCuponIndividual)
                                   .param("CuponID", coupon->CuponID)
                                   .param("EstacionID", EstacionID)
                                   .param("TurnoID", TurnoID)
                                   .param("BombaID", BombaID)
                                   .param("FechaCarga", data::DateTime{Consumo.FechaCarga})
                                   .param("Secuencia", Consumo.SecuenciaVenta)
                                   .param("Importe", coupon->Importe)
                                   .execute();
    // Exactly one row must change. Any other count means the coupon was not burnt, and returning
    // here drops the transaction before a consumption is written.
    if (burnt != 1) {
        answer.MsnError = kConsumido;
        return answer;
    }
    if (!consumption::GuardarConsumo(context, Consumo)) {
        answer.MsnError = kNoRegistrado;
        return answer;
    }
    // The burn and the consumption become lasting together; Valido is set only afterwards.
    transaction.commit();

    answer.Valido = true;
    answer.CuponID = Consumo.SecuenciaVenta;
    answer.Referencia = Barras;
    answer.ClienteID = coupon->ClienteID;
    return answer;
}

std::int32_t ClienteCupon(CallContext& context, const std::string& Barra) {
    auto cliente = context.dataset(datasets::spClienteCupon);
    cliente.param("BARRAS", Barra).open();
    // Read without an eof check: a missing row gives 0, which callers take as no customer.
    return cliente.as_integer("CLIENTEID");
}

// Unlike key_of, a short text is not decoded with CaracteresCupon here; it is read as plain
// decimal digits.
std::string StatusCupon(CallContext& context, const std::string& Codigo) {
    // A code that is a coupon number as its decimal text also matches that coupon.
    std::int32_t number = -1;
    // Leading zeros are excluded so that only one spelling matches a number: "7" and "0" qualify,
    // "007" does not.
    const bool canonical = !Codigo.empty() && Codigo.size() <= kShortCodeLength && (Codigo == "0" || Codigo[0] != '0');
    if (canonical) {
        std::int32_t parsed = 0;
        const auto [end, error] = std::from_chars(Codigo.data(), Codigo.data() + Codigo.size(), parsed);
        // The whole text must be digits that fit 32 bits: "12a" stops early, "9999999999"
        // overflows and "-5" is negative, so each leaves number at -1 and only the text can match.
        if (error == std::errc{} && end == Codigo.data() + Codigo.size() && parsed >= 0) number = parsed;
    }
    auto status = context.dataset(datasets::spStatusCuponCancelar);
    status.param("Codigo", Codigo).param("CuponID", number).open();
    return status.as_text("Status");
}

}  // namespace zelvantas::operations::coupons
