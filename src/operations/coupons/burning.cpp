#include "operations/coupons/burning.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/coupons/coupon_lock.hpp"
#include "operations/coupons/issue.hpp"
#include "operations/coupons/office_load.hpp"
#include "operations/coupons/validation.hpp"
#include "operations/lookups/lookups.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "runtime/coupon_code.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::coupons {

namespace commands = data::commands;
namespace datasets = data::datasets;
using LibraryZelvantas::AGeneraCupon;
using LibraryZelvantas::TConsumo;
using LibraryZelvantas::TDetalleCupon;
using LibraryZelvantas::TGeneraCupon;
using LibraryZelvantas::Z_CuponManual_AListaConsumo;
using LibraryZelvantas::Z_CuponManual_AListaRespuestaCuponManual;
using LibraryZelvantas::Z_CuponManual_TRespuestaCuponManual;
using LibraryZelvantas::Z_Gas_TRespuestaConsumoCupon;
using LibraryZelvantas::Z_TRespuestaCancelaCupon;

namespace {

constexpr const char* kNoEncontrado = "CUPON NO ENCONTRADO";
constexpr const char* kNoActivo = "EL CUPON NO SE ENCUENTRA ACTIVO";
constexpr const char* kEnviado = "ENVIADO ZELVANTAS";
constexpr const char* kNoRegistrado = "EL CUPON NO SE PUDO REGISTRAR";
constexpr const char* kReferenciaFeria = "AUTOMATICO CUPON FERIA";

// A load below this amount burns nothing.
constexpr double kImporteMinimo = 1;
// The change coupon is issued for a remainder above this amount.
constexpr double kCambioMinimo = 1;

// The group of a group text: its number, or the group that reserved the coupon of a barcode.
std::optional<std::int32_t> group_number(CallContext& context, const std::string& text) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) return number;
    auto reserving = context.dataset(datasets::spGrupoDeCupon);
    reserving.param("Barras", text).open();
    if (reserving.eof()) return std::nullopt;
    return reserving.as_integer("ClienteID");
}

// The coupons a group reserves.
std::vector<std::int32_t> group_coupons(CallContext& context, std::int32_t Grupo) {
    auto rows = context.dataset(datasets::spCuponesDelGrupo);
    rows.param("Grupo", Grupo).open();
    std::vector<std::int32_t> coupons;
    for (; !rows.eof(); rows.next()) coupons.push_back(rows.as_integer("CuponID"));
    return coupons;
}

// The debug line of every authorisation of the group.
void log_group(CallContext& context, std::int32_t Grupo) {
    auto rows = context.dataset(datasets::zuvoAuth);
    rows.param("Grupo", Grupo).open();
    for (; !rows.eof(); rows.next())
        context.logs().write(kDebugLog, runtime::format_text("AutorizacionID: %d", rows.as_integer("AutorizacionID")),
                             false, false);
}

// The consumption values a burn writes into its coupons.
template <typename Command>
Command& burn_values(Command& command, const TConsumo& Consumo) {
    command.param("FechaCarga", data::DateTime{Consumo.FechaCarga})
        .param("EstacionID", Consumo.EstacionID)
        .param("Secuencia", Consumo.SecuenciaVenta)
        .param("TurnoID", Consumo.Turno)
        .param("BombaID", Consumo.PosicionCarga)
        .param("Importe", Consumo.Importe);
    return command;
}

// How a group burn ended.
enum class GroupBurn { burnt, no_reservation };

// Burns the coupons of group `Grupo` with the consumption in one transaction: locks the reserved
// coupons, records the consumption, burns those still active and ends the group's reservations.
// The consumption takes its customers' kept sums beside those of the coupons' owners, which the
// burn moves next, in ClienteID order. Raises (nothing written) when the consumption is not
// recorded or no coupon could be burnt.
GroupBurn burn_group(CallContext& context, TConsumo& Consumo, std::int32_t Grupo) {
    runtime::Transaction transaction(context);
    const std::vector<std::int32_t> coupons = group_coupons(context, Grupo);
    if (coupons.empty()) return GroupBurn::no_reservation;
    const std::vector<LockedCoupon> locked = lock_coupons(context, coupons);
    // Read again under the locks: a burn that held them before us ended the reservations.
    if (group_coupons(context, Grupo).empty()) return GroupBurn::no_reservation;
    if (!consumption::GuardarConsumo(context, Consumo, owners_of_active(locked)))
        throw Error("The consumption was not recorded");
    auto burn = context.command(commands::spModificaCupon);
    burn_values(burn, Consumo).param("Barras", Grupo);
    if (burn.execute() == 0) throw Error(fmt::format("The group {} holds no active coupon", Grupo));
    context.command(commands::spCancelaGrupo).param("Grupo", Grupo).execute();
    transaction.commit();
    return GroupBurn::burnt;
}

// A purchase of the customer's forms 2 and 5 is audited.
void mark_audited_purchase(CallContext& context, TConsumo& Consumo) {
    auto cliente = context.dataset(datasets::BuscaCliente);
    cliente.param("Cliente", Consumo.ClienteID).open();
    if (!cliente.eof()) {
        const std::int32_t FormaCompraID = cliente.as_integer("FormaCompraID");
        if (FormaCompraID == 2 || FormaCompraID == 5) Consumo.Auditado = 1;
    }
}

// The coupons of a group reserved at the load's station and pump.
struct Reserved {
    std::vector<TDetalleCupon> details;
    std::vector<std::int32_t> numbers;
};

Reserved reserved_here(CallContext& context, const TConsumo& Consumo, std::int32_t Grupo) {
    auto rows = context.dataset(datasets::Cupon_ImporteAutorizado);
    rows.param("Grupo", Grupo).param("EstacionID", Consumo.EstacionID).param("BombaID", Consumo.PosicionCarga).open();
    Reserved reserved;
    for (; !rows.eof(); rows.next()) {
        TDetalleCupon item;
        item.Denominacion = rows.as_double("Importe");
        item.Referencia = rows.as_text("Referencia");
        reserved.details.push_back(item);
        reserved.numbers.push_back(rows.as_integer("CuponID"));
    }
    return reserved;
}

// Records the load and burns the group's coupons reserved here with it, ending the group's
// reservations; the load takes its customers' kept sums beside those of the coupons' `owners` in
// ClienteID order. Raises when the load is not recorded or no coupon was burnt.
void record_and_burn_group(CallContext& context, TConsumo& Consumo, std::int32_t Grupo,
                           const std::vector<std::int32_t>& owners) {
    const LibraryZelvantas::Z_TGuardaConsumo recorded = consumption::GuardarConsumo2(context, Consumo, owners);
    if (!recorded.Auth->Accepted) throw Error(recorded.Auth->Mensaje);
    auto burn = context.command(commands::spModificaCupon3);
    burn_values(burn, Consumo).param("Grupo", Grupo);
    if (burn.execute() == 0) throw Error(fmt::format("The group {} holds no active coupon here", Grupo));
    context.command(commands::spCancelaGrupo).param("Grupo", Grupo).execute();
}

// The customer's names into the answer; whether the customer takes fair coupons for change.
bool answer_customer(CallContext& context, std::int32_t ClienteID, Z_Gas_TRespuestaConsumoCupon& answer) {
    auto datos = context.dataset(datasets::DatosCliente);
    datos.param("ClienteID", ClienteID).open();
    if (datos.eof()) return false;
    answer.ClienteID = datos.as_integer("ClienteID");
    answer.ClienteNombre = datos.as_text("Nombre");
    answer.ClienteRazonSocial = datos.as_text("RazonSocial");
    answer.ClienteRFC = datos.as_text("RFC");
    return datos.as_boolean("CuponFeria");
}

// Issues the change coupon of `cambio` and names it in the answer when it was issued.
void issue_change_coupon(CallContext& context, const TConsumo& Consumo, double cambio,
                         Z_Gas_TRespuestaConsumoCupon& answer) {
    AGeneraCupon lines;
    TGeneraCupon line;
    line.Cantidad = 1;
    line.Denominacion = cambio;
    line.Referencia = kReferenciaFeria;
    lines.push_back(line);
    const auto issued = GeneraCupones2(context, to_ole_date(context.now()), Consumo.EstacionID, 0, 0, Consumo.ClienteID,
                                       0, 0, Consumo.Turno, cambio, lines);
    if (!issued.Accepted) return;
    auto nuevo = context.dataset(datasets::Cupon_BuscaCuponXLote);
    nuevo.param("LoteCuponID", issued.ID).open();
    answer.CuponFeria = true;
    answer.CuponReferencia = nuevo.as_text("Barras");
    answer.CuponClave = change_coupon_code(context, nuevo.as_integer("CuponID"));
    answer.CuponImporte = cambio;
}

// The coupon of a barcode or reference, as a manual burn reads it.
struct FoundCoupon {
    std::int32_t CuponID = 0;
    double Importe = 0;
    std::int32_t ClienteID = 0;
    std::string Nombre;
    std::string Barras;
};

std::optional<FoundCoupon> find_coupon(CallContext& context, const std::string& Referencia) {
    auto found = context.dataset(datasets::spBuscaDatosCupon);
    found.param("Referencia", Referencia).open();
    if (found.eof()) return std::nullopt;
    return FoundCoupon{found.as_integer("CuponID"), found.as_double("Importe"), found.as_integer("ClienteID"),
                       found.as_text("Nombre"), found.as_text("Barras")};
}

// The price, IEPS and tax rate of product 1 (zero when it is missing).
struct ProductOne {
    double Precio = 0, IEPS = 0, p = 0;
};

ProductOne product_one(CallContext& context) {
    auto producto = context.dataset(datasets::BuscaProductoXProductoID);
    producto.param("ProductoID", 1).open();
    if (producto.eof()) return {};
    return {producto.as_double("Precio"), producto.as_double("IEPS"), producto.as_double("PorcentajeImpuesto")};
}

// The load of series "CM" that a coupon burnt by hand at `t` is recorded as; its keys are drawn
// here. The caller names the station, the card text, the user and the server's time.
consumption::ConsumoRow manual_load(CallContext& context, const FoundCoupon& coupon, const ProductOne& product,
                                    const CivilTime& t) {
    consumption::ConsumoRow row = office_load(t);
    row.SecuenciaVenta = runtime::Folio(context.connection(), "CuponManualID", "");
    row.ConsumoID = runtime::Folio(context.connection(), "ConsumoID", "");
    row.Serie = "CM";
    row.Cantidad = runtime::Redondea(3, coupon.Importe / product.Precio);
    row.Precio = product.Precio;
    row.Importe = coupon.Importe;
    row.ImpuestoImporte = runtime::Redondea(2, coupon.Importe / (product.p / 100 + 1) * (product.p / 100));
    row.ImpuestoPorcentaje = product.p;
    row.ManualAutomatico = "M";
    row.GasolineroID = lookups::GasolineroID(context);
    row.ClienteID = coupon.ClienteID;
    row.IEPS = product.IEPS;
    return row;
}

std::string now_stamp(const CallContext& context) { return runtime::log_time_stamp(context.now()); }

}  // namespace

bool ticket_recorded(CallContext& context, const TConsumo& Consumo) {
    if (Consumo.SecuenciaVenta == -1) return false;
    auto rows = context.dataset(datasets::spConsumoRegistrado);
    rows.param("EstacionID", Consumo.EstacionID)
        .param("Serie", Consumo.Serie)
        .param("SecuenciaVenta", Consumo.SecuenciaVenta)
        .param("Tarjeta", consumption::cut_card_text(Consumo.Tarjeta))
        .open();
    return rows.as_integer("Cuantos") > 0;
}

std::string change_coupon_code(const CallContext& context, std::int32_t CuponID) {
    if (CuponID > runtime::kMaxCupon) return {};
    return runtime::CodificaCupon(context.settings().CaracteresCupon, CuponID);
}

bool QuemarCupon(CallContext& context, TConsumo Consumo, const std::string& Barras) {
    return burn_coupon_ticket(context, std::move(Consumo), Barras,
                              [&context](const TConsumo&, const std::function<void()>& burn) {
                                  context.try_step("QuemarCupon", burn);
                              });
}

bool burn_coupon_ticket(CallContext& context, TConsumo Consumo, const std::string& Barras,
                        const consumption::RecordingGuard& guard) {
    bool result = false;
    const std::optional<std::int32_t> Grupo = group_number(context, Barras);
    if (Grupo) log_group(context, *Grupo);
    if (!consumption::check_consumo(Consumo)) return false;
    if (Consumo.Importe < kImporteMinimo) return true;
    if (Grupo) {
        guard(Consumo, [&] {
            result = burn_group(context, Consumo, *Grupo) == GroupBurn::burnt || ticket_recorded(context, Consumo);
        });
    }
    context.logs().write(kDebugLog, runtime::format_text("Guarda Consumo Cupon: %s - Grupo: %s", Consumo.Tarjeta, Barras),
                         false, false);
    return result;
}

bool QuemarCupon_Manual(CallContext& context, TConsumo Consumo, const std::string& Barras) {
    const std::optional<std::int32_t> Grupo = group_number(context, Barras);
    if (!Grupo) throw Error(fmt::format("'{}' is not a valid integer value", zelvantas::text::quote_prefix(Barras)));
    if (!consumption::check_consumo(Consumo)) return false;

    auto producto = context.dataset(datasets::obtenProducto);
    producto.param("PRODUCTOID", Consumo.ProductoID).open();
    if (!producto.eof()) {
        Consumo.Precio = producto.as_double("Precio");
        Consumo.IEPS = producto.as_double("IEPS");
        Consumo.ImpuestoPorcentaje = static_cast<double>(producto.as_integer("PorcentajeImpuesto"));
        Consumo.ImpuestoImporte = runtime::Redondea(
            2, Consumo.Importe - runtime::Redondea(2, Consumo.Importe / (Consumo.ImpuestoPorcentaje / 100 + 1)));
    }
    producto.close();

    try {
        if (burn_group(context, Consumo, *Grupo) == GroupBurn::burnt) return true;
        if (ticket_recorded(context, Consumo)) return true;
        throw Error(fmt::format("The group {} has no reserved coupon", *Grupo));
    } catch (const std::exception& e) {
        context.logs().write(consumption::kErrorLog,
                             runtime::format_text("%s -> Quemar Cupon Manual - EstacionID: %d | TramaID: %d | "
                                                  "Referencia: %s ( %s ) ",
                                                  now_stamp(context), Consumo.EstacionID, Consumo.SecuenciaVenta,
                                                  Barras, std::string(e.what())));
        return false;
    }
}

Z_Gas_TRespuestaConsumoCupon QuemarCupon2(CallContext& context, TConsumo Consumo, std::int32_t Grupo) {
    Z_Gas_TRespuestaConsumoCupon answer;
    answer.Auth->Accepted = false;
    answer.Auth->Codigo = 0;
    // The change coupon is what the reserved coupons hold beyond the load: a load of zero or less
    // would issue more than they hold.
    if (runtime::DoorCheck door = consumption::check_consumo(Consumo); !door.positive("Importe", Consumo.Importe)) {
        answer.Auth->Mensaje = door.refusal();
        return answer;
    }
    mark_audited_purchase(context, Consumo);

    // A failure raised on the way (an insert refused, the database lost) rolls everything back
    // and reaches the station as the call's error: it reads only the other fields of the answer.
    runtime::Transaction transaction(context);
    const auto not_found = [&answer] {
        answer.Auth->Codigo = 1;
        answer.Auth->Mensaje = kNoEncontrado;
        return answer;
    };
    if (reserved_here(context, Consumo, Grupo).numbers.empty()) return not_found();
    const std::vector<LockedCoupon> locked = lock_coupons(context, reserved_here(context, Consumo, Grupo).numbers);
    const Reserved reserved = reserved_here(context, Consumo, Grupo);  // read again once locked
    if (reserved.numbers.empty()) return not_found();
    double autorizado = 0;
    for (const TDetalleCupon& item : reserved.details) {
        autorizado += item.Denominacion;
        answer.ConsumoCupones->push_back(item);
    }
    autorizado = runtime::Redondea(4, autorizado);
    record_and_burn_group(context, Consumo, Grupo, owners_of_active(locked));
    const bool feria = answer_customer(context, Consumo.ClienteID, answer);

    // The remainder keeps all its decimals; exactly 1 issues nothing.
    const double cambio = autorizado - Consumo.Importe;
    if (context.settings().CuponFeria && feria && cambio > kCambioMinimo) issue_change_coupon(context, Consumo, cambio, answer);
    transaction.commit();
    answer.Auth->Accepted = true;
    return answer;
}

Z_CuponManual_AListaRespuestaCuponManual QuemarCupon_Manual2(CallContext& context,
                                                             const Z_CuponManual_AListaConsumo& Consumos) {
    const auto started = std::chrono::steady_clock::now();
    Z_CuponManual_AListaRespuestaCuponManual answers;
    for (const auto& item : Consumos) {
        TConsumo Consumo = *item;
        Consumo.CuentaContable.clear();
        Z_CuponManual_TRespuestaCuponManual answer;
        answer.TramaID = Consumo.SecuenciaVenta;
        answer.Referencia = Consumo.Tarjeta;
        answer.Accepted = false;
        answer.Mensaje = kNoRegistrado;
        try {
            consumption::check_consumo(Consumo).raise_if_refused();
            runtime::Transaction transaction(context);
            auto coupon = context.dataset(datasets::spCuponCliente);
            coupon.param("Referencia", Consumo.Tarjeta).param("ClienteID", Consumo.ClienteID).open();
            std::vector<std::int32_t> numbers;
            for (; !coupon.eof(); coupon.next()) numbers.push_back(coupon.as_integer("CuponID"));
            coupon.close();
            const std::vector<LockedCoupon> locked = lock_coupons(context, numbers);
            // Judged under the lock: exactly one active coupon that no other load holds.
            coupon.param("Referencia", Consumo.Tarjeta).param("ClienteID", Consumo.ClienteID).open();
            int usable = 0;
            for (; !coupon.eof(); coupon.next())
                if (coupon.as_text("Status") == "A" && coupon.as_integer("OtrasReservas") == 0) ++usable;
            coupon.close();
            if (usable != 1) {
                // The same ticket and coupon sent again: recorded already, answered as the first time.
                if (!ticket_recorded(context, Consumo))
                    throw Error(fmt::format("No single active coupon {} of customer {}", Consumo.Tarjeta,
                                            Consumo.ClienteID));
                answer.Accepted = true;
                answer.Mensaje = kEnviado;
            } else if (consumption::GuardarConsumo(context, Consumo, owners_of_active(locked))) {
                // A consumption that is not recorded has its own error line.
                auto burn = context.command(commands::spModificaCupon2);
                burn_values(burn, Consumo).param("Referencia", Consumo.Tarjeta).param("ClienteID", Consumo.ClienteID);
                if (burn.execute() != 1) throw Error(fmt::format("The coupon {} was not burnt", Consumo.Tarjeta));
                context.command(commands::spBorraReservaCupon)
                    .param("ClienteID", Consumo.ClienteID)
                    .param("Referencia", Consumo.Tarjeta)
                    .execute();
                transaction.commit();
                answer.Accepted = true;
                answer.Mensaje = kEnviado;
            }
        } catch (const std::exception& e) {
            context.logs().write(consumption::kErrorLog,
                                 runtime::format_text("%s -> Quemar Cupon Manual V2 - EstacionID: %d | TramaID: %d | "
                                                      "Referencia: %s ( %s ) ",
                                                      now_stamp(context), Consumo.EstacionID, Consumo.SecuenciaVenta,
                                                      Consumo.Referencia, std::string(e.what())));
        }
        answers.push_back(answer);
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        context.logs().write(consumption::kTimingLog,
                             runtime::format_text("%s -> Quemar Cupon Manual V2 - EstacionID: %d | TramaID: %d | "
                                                  "Referencia: %s | Tiempo Estimado: %d",
                                                  now_stamp(context), Consumo.EstacionID, Consumo.SecuenciaVenta,
                                                  Consumo.Referencia, static_cast<std::int32_t>(elapsed.count())));
    }
    return answers;
}

Z_TRespuestaCancelaCupon QuemaCupon2(CallContext& context, const std::string& Referencia, std::int32_t EstacionID,
                                     std::int32_t UsuarioID) {
    Z_TRespuestaCancelaCupon answer;
    answer.Auth->Accepted = false;
    const CivilTime t = context.now();
    const std::optional<FoundCoupon> found = find_coupon(context, Referencia);
    if (!found) {
        answer.Auth->Codigo = 1;
        answer.Auth->Mensaje = kNoEncontrado;
        return answer;
    }

    runtime::Transaction transaction(context);
    const LockedCoupon locked = lock_coupon(context, found->CuponID);
    // Usable only while active and not reserved by a load.
    if (locked.Status != "A" || locked.reserved) {
        answer.Auth->Codigo = 2;
        answer.Auth->Mensaje = kNoActivo;
        return answer;
    }
    answer.CuponID = found->CuponID;
    answer.Importe = found->Importe;
    answer.ClienteID = found->ClienteID;
    answer.Nombre = found->Nombre;
    answer.Referencia = found->Barras;
    answer.EstacionID = EstacionID;

    const ProductOne product = product_one(context);
    // Without a price the litres of the coupon's amount are unknown: a load of 0 litres would be
    // recorded and the coupon spent.
    if (!(product.Precio > 0)) throw Error("Product 1 has no price: the coupon cannot be burnt");
    consumption::ConsumoRow load = manual_load(context, *found, product, t);
    load.EstacionID = EstacionID;
    load.Tarjeta = Referencia;
    load.UsuarioID = UsuarioID;
    load.FechaServidor = to_ole_date(context.now());
    consumption::insert_consumo(context, load);
    const std::int64_t burnt = context.command(commands::spInsertaConsumoYCupon)
                                   .param("Estatus", "C")
                                   .param("FechaCarga", data::DateTime{load.FechaCarga})
                                   .param("EstacionID", EstacionID)
                                   .param("SecuenciaVenta", load.SecuenciaVenta)
                                   .param("Turno", 0)
                                   .param("PosicionCarga", 1)
                                   .param("Importe", found->Importe)
                                   .param("CuponID", found->CuponID)
                                   .execute();
    if (burnt != 1) throw Error(fmt::format("The coupon {} could not be burnt", found->CuponID));
    transaction.commit();
    answer.Auth->Accepted = true;
    answer.Folio = load.ConsumoID;
    return answer;
}

}  // namespace zelvantas::operations::coupons
