#include "operations/coupons/cancellation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "operations/consumption/consumption_row.hpp"
#include "operations/consumption/customer_sums_lock.hpp"
#include "operations/coupons/coupon_lock.hpp"
#include "operations/coupons/office_load.hpp"
#include "operations/lookups/lookups.hpp"
#include "platform/system/error.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::coupons {

namespace commands = data::commands;
namespace datasets = data::datasets;
using LibraryZelvantas::TConsumo;
using LibraryZelvantas::TMSGRespuesta;
using LibraryZelvantas::TZ_MensajeRespuesta;

namespace {

constexpr const char* kCuponesCancelados = "Los cupones fueron cancelados correctamente.";
constexpr const char* kLoteCancelado = "la cancelacion del lote fue exitosa.";
constexpr const char* kLoteSinActivos = "El Lote no contiene cupones activos.";
constexpr const char* kLoteNoExiste = "El Lote no existe o ya fue cancelado.";
constexpr const char* kErrorSolicitud = "Se encontro un error al procesar la solicitud";
constexpr const char* kFacturado = "El consumo no se puede eliminar porque se encuentra facturado";
constexpr const char* kActivo = "El consumo no se puede eliminar, el cupon se encuentra activo";
constexpr const char* kCaducados = "CANCELACION DE VALES CADUCADOS";
constexpr const char* kNoCancelados = " Cupones en proceso de carga, no cancelados: ";
constexpr const char* kLoteEnCarga = "El Lote contiene cupones en proceso de carga: ";
constexpr const char* kNoCaducados = "Cupones en proceso de carga, no caducados: ";

// The code column the cancellation compares holds 20 characters.
constexpr std::size_t kCodigoLength = 20;

constexpr std::int32_t kSistema = 2;
constexpr std::int32_t kOpcionReactivacion = 3, kOpcionEliminacion = 4;

// The barcodes of a list, separated by ", ".
std::string joined(const std::vector<std::string>& barcodes) {
    std::string text;
    for (const std::string& barras : barcodes) text += (text.empty() ? "" : ", ") + barras;
    return text;
}

// The lines of a list: CR, LF or CR LF end a line; blank lines are left out.
std::vector<std::string> lines_of(const std::string& Lista) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= Lista.size()) {
        std::size_t end = Lista.find_first_of("\r\n", start);
        if (end == std::string::npos) end = Lista.size();
        if (end > start) lines.push_back(Lista.substr(start, end - start));
        if (end + 1 < Lista.size() && Lista[end] == '\r' && Lista[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// One system journal row in the caller's transaction; its failure fails the caller.
void journal(CallContext& context, const TConsumo& Consumo, std::int32_t OpcionID, const std::string& Mensaje) {
    context.command(commands::Insert_dbo_BitacoraSistema)
        .param("BitacoraSistemaID", runtime::Folio(context.connection(), "BitacoraSistemaID", ""))
        .param("Fecha", data::DateTime{to_ole_date(context.now())})
        .param("Sistema", kSistema)
        .param("EstacionID", Consumo.EstacionID)
        .param("TurnoID", Consumo.Turno)
        .param("ClienteID", Consumo.ClienteID)
        .param("Mensaje", runtime::fit_to_column("BitacoraSistema", "Mensaje", Mensaje))
        .param("OpcionID", OpcionID)
        .execute();
}

// What every customer's expiry of one run shares.
struct ExpiryRun {
    CivilTime n;
    double Fecha = 0;
    std::int32_t UsuarioID = 0;
    std::int32_t r = 0;
    double Precio = 0, IEPS = 0;
    std::int32_t EstacionID = 0;
    double IVA = 0;
    std::int32_t GasolineroID = 0;
};

using Coupons = std::vector<std::pair<std::int32_t, double>>;  // CuponID, Importe

// The customer's coupons expired by the run's date.
Coupons expired_coupons(CallContext& context, const ExpiryRun& run, std::int32_t c) {
    auto expired = context.dataset(datasets::spCuponesCaducosCliente);
    expired.param("ClienteID", c).param("Fecha", data::DateTime{run.Fecha}).open();
    Coupons coupons;
    for (; !expired.eof(); expired.next()) coupons.emplace_back(expired.as_integer("CuponID"), expired.as_double("Importe"));
    return coupons;
}

// Locks the coupons, in the order they are closed (CuponID).
std::vector<LockedCoupon> lock_expired(CallContext& context, const Coupons& coupons) {
    std::vector<std::int32_t> numbers;
    for (const auto& coupon : coupons) numbers.push_back(coupon.first);
    return lock_coupons(context, numbers);
}

// Whether a locked coupon is one that a load holds. Such a coupon stays active: the load's burn
// needs it. Its batch stays open too, so that a later run closes the coupon once the load
// released it.
bool held_by_a_load(const LockedCoupon& coupon) { return coupon.reserved && coupon.Status == "A"; }

// The coupons that loads hold; their barcodes are added to `skipped`.
std::set<std::int32_t> held_coupons(const std::vector<LockedCoupon>& locked, std::vector<std::string>& skipped) {
    std::set<std::int32_t> held;
    for (const LockedCoupon& coupon : locked) {
        if (!held_by_a_load(coupon)) continue;
        held.insert(coupon.CuponID);
        skipped.push_back(held_coupon_text(coupon.Barras, coupon));
    }
    return held;
}

// The customers whose kept sums a customer's expiry moves, in the order it moves them: the owner
// of each coupon it closes (a statement each, in CuponID order), the coupon holders' account
// (`ClienteVale`, the movement) and the customer `c` (the expiry load). None when it closes no
// coupon.
std::vector<std::int32_t> expiry_customers(const std::vector<LockedCoupon>& locked, std::int32_t ClienteVale,
                                           std::int32_t c) {
    std::vector<std::int32_t> customers;
    for (const LockedCoupon& coupon : locked)
        if (coupon.Status == "A" && !held_by_a_load(coupon)) customers.push_back(coupon.ClienteID);
    if (customers.empty()) return customers;
    customers.push_back(ClienteVale);
    customers.push_back(c);
    return customers;
}

// Closes the coupons not held under movement `m`; the sum of those closed here, and only those.
double close_coupons(CallContext& context, const Coupons& coupons, const std::set<std::int32_t>& held, std::int32_t m,
                     double FechaConsumo) {
    double t = 0;
    for (const auto& [CuponID, Importe] : coupons) {
        if (held.count(CuponID) > 0) continue;
        const std::int64_t closed = context.command(commands::spCaducaCuponXCliente2)
                                        .param("FechaConsumo", data::DateTime{FechaConsumo})
                                        .param("MovimientoID", m)
                                        .param("CuponID", CuponID)
                                        .execute();
        if (closed == 1) t += Importe;
    }
    return runtime::Redondea(4, t);
}

// What one customer's expiry credits: the movement, the amount closed, the load's date and the
// time it is written at.
struct Expiry {
    std::int32_t c = 0;
    std::int32_t m = 0;
    double t = 0;
    double FechaConsumo = 0;
    double now = 0;
};

// The credit movement of the coupon holders' account.
void insert_expiry_movement(CallContext& context, const ExpiryRun& run, const Expiry& e) {
    context.command(commands::spInsertarMovimiento)
        .param("MovimientoID", e.m)
        .param("FechaMovimiento", data::DateTime{e.FechaConsumo})
        .param("FechaVencimiento", data::DateTime{e.FechaConsumo})
        .param("Referencia", runtime::format_text("MOVIMIENTO CUPONES CADUCADOS (%d)", e.c))
        .param("Ejercicio", run.n.year)
        .param("Periodo", run.n.month)
        .param("CargoAbono", "A")
        .param("Cargo", 0)
        .param("Abono", e.t)
        .param("FechaRegistro", data::DateTime{e.now})
        .param("Origen", "AUTO")
        .param("AfectaSaldos", false)
        .param("TipoMovimientoID", "MOVCUPONES")
        .param("UsuarioID", run.UsuarioID)
        .param("ClienteID", context.settings().ClienteVale)
        .execute();
}

// The customer's load of series "CEXP" that carries the expired amount.
void insert_expiry_load(CallContext& context, const ExpiryRun& run, const Expiry& e) {
    consumption::ConsumoRow row = office_load(run.n);
    row.SecuenciaVenta = runtime::Folio(context.connection(), "CuponVencidoID", "");
    row.ConsumoID = runtime::Folio(context.connection(), "ConsumoID", "");
    row.Serie = "CEXP";
    row.EstacionID = run.EstacionID;
    row.Turno = e.m;
    row.Kilometraje = 1;
    row.Tarjeta = "GRUPO CUPONES";
    row.Cantidad = run.Precio != 0 ? runtime::Redondea(3, e.t / run.Precio) : 0.0;
    row.Precio = run.Precio;
    row.Importe = runtime::Redondea(2, e.t);
    row.ImpuestoImporte = runtime::Redondea(2, e.t - e.t / (run.IVA / 100 + 1));
    row.ImpuestoPorcentaje = run.IVA;
    row.ManualAutomatico = "A";
    row.GasolineroID = run.GasolineroID;
    row.ClienteID = e.c;
    row.IEPS = run.IEPS;
    row.UsuarioID = run.UsuarioID;
    row.FechaServidor = e.now;
    consumption::insert_consumo(context, row);
}

void journal_expiry(CallContext& context, const ExpiryRun& run, const Expiry& e) {
    context.command(commands::Insert_dbo_BitacoraServicio)
        .param("BitacoraServicioID", runtime::Folio(context.connection(), "BitacoraServicioID", ""))
        .param("Fecha", data::DateTime{e.now})
        .param("UsuarioID", run.UsuarioID)
        .param("OpcionID", 1)
        .param("ID", run.r)
        .param("Aux1", e.c)
        .param("Aux2", e.m)
        .param("Aux3", e.t)
        .param("Descripcion", kCaducados)
        .execute();
}

// Closes one customer's expired coupons and credits what it closed, in one transaction. Leaves
// `m` 0 when nothing was closed (nothing is then written); raises on a failure with
// `m` set to the movement number drawn. The barcodes of the coupons left to their loads are added
// to `skipped`. The customers' kept sums are taken in ClienteID order before the first write that
// moves them.
void expire_customer(CallContext& context, const ExpiryRun& run, std::int32_t c, std::int32_t& m,
                     std::vector<std::string>& skipped) {
    runtime::Transaction transaction(context);
    const Coupons coupons = expired_coupons(context, run, c);
    const std::vector<LockedCoupon> locked = lock_expired(context, coupons);
    const std::set<std::int32_t> held = held_coupons(locked, skipped);
    m = runtime::Folio(context.connection(), "MovimientoID", "");
    const double FechaConsumo = to_ole_date(run.n);
    context.command(commands::spCaducaLotesCliente)
        .param("ClienteID", c)
        .param("Fecha", data::DateTime{run.Fecha})
        .execute();
    consumption::take_customer_sums_in_order(context, expiry_customers(locked, context.settings().ClienteVale, c));
    const double t = close_coupons(context, coupons, held, m, FechaConsumo);
    if (!(t > 0)) {
        m = 0;
        return;  // another run closed them: nothing of this customer is written
    }
    const Expiry expiry{.c = c, .m = m, .t = t, .FechaConsumo = FechaConsumo, .now = to_ole_date(context.now())};
    insert_expiry_movement(context, run, expiry);
    insert_expiry_load(context, run, expiry);
    journal_expiry(context, run, expiry);
    transaction.commit();
}

}  // namespace

bool CancelaGrupo(CallContext& context, std::int32_t Grupo) {
    try {
        context.command(commands::spCancelaGrupo).param("Grupo", Grupo).execute();
        return true;
    } catch (const std::exception& e) {
        context.log_error("CancelaGrupo", e.what());
        return false;
    }
}

std::string CancelarCupones(CallContext& context, const std::string& Lista, std::int32_t UsuarioID) {
    const double Fecha = to_ole_date(context.now());
    runtime::Transaction transaction(context);
    std::vector<std::pair<std::string, std::int32_t>> codes;  // a line and its coupon (0: none)
    std::vector<std::int32_t> numbers;
    for (const std::string& line : lines_of(Lista)) {
        auto cupon = context.dataset(datasets::spCuponDeCodigo);
        cupon.param("Codigo", runtime::first_characters(line, kCodigoLength)).open();
        codes.emplace_back(line, cupon.as_integer("CuponID"));
        if (codes.back().second != 0) numbers.push_back(codes.back().second);
    }
    std::map<std::int32_t, LockedCoupon> held;
    std::vector<LockedCoupon> cancelled;
    for (const LockedCoupon& locked : lock_coupons(context, numbers)) {
        if (locked.reserved) held.emplace(locked.CuponID, locked);
        else cancelled.push_back(locked);
    }
    std::vector<std::string> skipped;
    for (const auto& [line, CuponID] : codes)
        if (const auto found = held.find(CuponID); found != held.end())
            skipped.push_back(held_coupon_text(line, found->second));

    // In their owners' ClienteID order, the order in which one statement takes the owners' kept
    // sums (SaldoCliente): on PostgreSQL an owner's row stays locked from the cancellation of its
    // active coupon to the commit.
    std::stable_sort(cancelled.begin(), cancelled.end(),
                     [](const LockedCoupon& a, const LockedCoupon& b) { return a.ClienteID < b.ClienteID; });
    for (const LockedCoupon& coupon : cancelled) {
        context.command(commands::UPDCancelaCupon)
            .param("CuponID", coupon.CuponID)
            .param("Fecha", data::DateTime{Fecha})
            .param("UsuarioID", UsuarioID)
            .execute();
    }
    transaction.commit();
    if (skipped.empty()) return kCuponesCancelados;
    return std::string(kCuponesCancelados) + kNoCancelados + joined(skipped);
}

std::string CancelarLote(CallContext& context, std::int32_t LoteID, std::int32_t UsuarioID) {
    runtime::Transaction transaction(context);
    auto lote = context.dataset(datasets::spLoteActivo);
    lote.param("LoteID", LoteID).open();
    if (lote.eof()) return kLoteNoExiste;
    lote.close();
    std::vector<std::int32_t> numbers;
    auto activos = context.dataset(datasets::spCuponesActivosLote);
    for (activos.param("LoteID", LoteID).open(); !activos.eof(); activos.next())
        numbers.push_back(activos.as_integer("CuponID"));
    activos.close();
    if (numbers.empty()) return kLoteSinActivos;
    // A coupon a load holds must stay usable for that load's burn: the batch is left as it is.
    std::vector<std::string> held;
    for (const LockedCoupon& locked : lock_coupons(context, numbers))
        if (locked.reserved && locked.Status == "A") held.push_back(held_coupon_text(locked.Barras, locked));
    if (!held.empty()) return kLoteEnCarga + joined(held) + ".";
    const double Fecha = to_ole_date(context.now());
    // The batch changes only while still active: a cancellation that got here first wins.
    if (context.command(commands::spCancelaLote)
            .param("LoteID", LoteID)
            .param("UsuarioID", UsuarioID)
            .param("Fecha", data::DateTime{Fecha})
            .execute() != 1)
        return kLoteNoExiste;
    context.command(commands::spCancelaCuponesLote)
        .param("LoteID", LoteID)
        .param("UsuarioID", UsuarioID)
        .param("Fecha", data::DateTime{Fecha})
        .execute();
    transaction.commit();
    return kLoteCancelado;
}

TZ_MensajeRespuesta ActivaCupon(CallContext& context, const TConsumo& Consumo) {
    TZ_MensajeRespuesta answer;
    answer.Accepted = false;
    answer.Mensaje = kErrorSolicitud;

    // The sale is judged inside the transaction that deletes it, its row locked by the read: an
    // invoice that bills it meanwhile is either seen here or waits for the deletion.
    runtime::Transaction transaction(context);
    auto found = context.dataset(datasets::spBuscaCuponStatus);
    found.param("TramaID", Consumo.SecuenciaVenta)
        .param("EstacionID", Consumo.EstacionID)
        .param("ClienteID", Consumo.ClienteID)
        .param("VehiculoID", Consumo.VehiculoID)
        .param("Referencia", Consumo.Referencia)
        .param("Serie", "CV")
        .open();
    if (found.eof()) return answer;
    const bool Facturado = found.as_boolean("Facturado");
    const std::string Status = found.as_text("Status");
    const std::int32_t CuponID = found.as_integer("CuponID");
    found.close();
    if (Facturado) {
        answer.Mensaje = kFacturado;
        return answer;
    }
    if (Status != "C") {
        answer.Mensaje = kActivo;
        return answer;
    }

    try {
        if (lock_coupon(context, CuponID).Status != "C") throw Error("The coupon is no longer consumed");
        if (context.command(commands::spCuponRestablecer)
                .param("ClienteID", Consumo.ClienteID)
                .param("Referencia", Consumo.Referencia)
                .execute() == 0)
            throw Error("The coupon could not be reactivated");
        journal(context, Consumo, kOpcionReactivacion,
                runtime::format_text("Reactivación de cupón (%s) en Liquidación. UsuarioID (%d)", Consumo.Referencia,
                                     Consumo.UsuarioID));
        if (context.command(commands::spConsumoElimina)
                .param("EstacionID", Consumo.EstacionID)
                .param("ClienteID", Consumo.ClienteID)
                .param("VehiculoID", Consumo.VehiculoID)
                .param("TramaID", Consumo.SecuenciaVenta)
                .param("Referencia", Consumo.Referencia)
                .execute() == 0)
            throw Error("The consumption could not be deleted");
        journal(context, Consumo, kOpcionEliminacion,
                runtime::format_text("Eliminacion de consumo cupón (%s) en Liquidación. UsuarioID (%d)",
                                     Consumo.Referencia, Consumo.UsuarioID));
        transaction.commit();
        answer.Accepted = true;
    } catch (const std::exception& e) {
        context.log_error("ActivaCupon", e.what());
        answer.Accepted = false;
        answer.Mensaje = e.what();
    }
    return answer;
}

TMSGRespuesta CaducaCupones(CallContext& context, double Fecha, std::int32_t UsuarioID) {
    if (const runtime::DoorCheck door = runtime::DoorCheck().date("Fecha", Fecha); !door) {
        TMSGRespuesta refused;
        refused.Accepted = false;
        refused.Mensaje = door.refusal();
        return refused;
    }
    // One run at a time in this server; runs of several servers on one database are kept apart by
    // the coupons' row locks, each crediting only the coupons it closed.
    runtime::KeyedLocks::Guard one_run(*context.environment().call_locks, "CaducaCupones");
    ExpiryRun run;
    run.n = context.now();
    run.Fecha = Fecha;
    run.UsuarioID = UsuarioID;
    auto producto = context.dataset(datasets::obtenProducto);
    producto.param("PRODUCTOID", 1).open();
    if (!producto.eof()) {
        run.Precio = producto.as_double("Precio");
        run.IEPS = producto.as_double("IEPS");
    }
    producto.close();
    auto estacion = context.dataset(datasets::dbo_Estacion);
    estacion.open();
    if (!estacion.eof()) {
        run.EstacionID = estacion.as_integer("EstacionID");
        run.IVA = estacion.as_double("IVA");
    }
    estacion.close();
    run.GasolineroID = lookups::GasolineroID(context);

    auto customers = context.dataset(datasets::CaducaCuponesXCliente);
    customers.param("Fecha", data::DateTime{Fecha}).open();
    std::vector<std::pair<std::int32_t, double>> list;
    for (; !customers.eof(); customers.next())
        list.emplace_back(customers.as_integer("ClienteID"), customers.as_double("Total"));
    customers.close();

    run.r = runtime::Folio(context.connection(), "BitacoraServicioID", "");
    std::vector<std::string> skipped;
    for (const auto& [c, t] : list) {
        std::int32_t m = 0;
        std::vector<std::string> held;
        try {
            expire_customer(context, run, c, m, held);
            skipped.insert(skipped.end(), held.begin(), held.end());
        } catch (const std::exception& e) {
            context.log_error("CaducaCupones", e.what());
            context.logs().write(kExpiryLog, runtime::format_text("ClienteID: %d | Total: %f | MovimientoID: %d", c, t, m));
        }
    }

    TMSGRespuesta answer;
    answer.Accepted = true;
    answer.ID = run.r;
    if (!skipped.empty()) answer.Mensaje = kNoCaducados + joined(skipped);
    return answer;
}

}  // namespace zelvantas::operations::coupons
