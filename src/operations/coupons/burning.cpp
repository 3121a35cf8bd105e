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
// Raises (nothing written) when the consumption is not recorded or no coupon could be burnt.
GroupBurn burn_group(CallContext& context, TConsumo& Consumo, std::int32_t Grupo) {
    runtime::Transaction transaction(context);
    const std::vector<std::int32_t> coupons = group_coupons(context, Grupo);
    if (coupons.empty()) return GroupBurn::no_reservation;
    lock_coupons(context, coupons);
    // Read again under the locks: a burn that held them before us ended the reservations.
    if (group_coupons(context, Grupo).empty()) return GroupBurn::no_reservation;
    if (!consumption::GuardarConsumo(context, Consumo)) throw Error("The consumption was not recorded");
    auto burn = context.command(commands::spModificaCupon);
    burn_values(burn, Consumo).param("Barras", Grupo);
    if (burn.execute() == 0) throw Error(fmt::format("The group {} holds no active coupon", Grupo));
    context.command(commands::spCancelaGrupo).param("Grupo", Grupo).execute();
    transaction.commit();
    return GroupBurn::burnt;
}

std::string now_stamp(const CallContext& context) { return runtime::log_time_stamp(context.now()); }

CivilTime date_of(const CivilTime& at) { return {at.year, at.month, at.day}; }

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

    auto cliente = context.dataset(datasets::BuscaCliente);
    cliente.param("Cliente", Consumo.ClienteID).open();
    if (!cliente.eof()) {
        const std::int32_t FormaCompraID = cliente.as_integer("FormaCompraID");
        if (FormaCompraID == 2 || FormaCompraID == 5) Consumo.Auditado = 1;
    }
    cliente.close();

    // A failure raised on the way (an insert refused, the database lost) rolls everything back
    // and reaches the station as the call's error: it reads only the other fields of the answer.
    runtime::Transaction transaction(context);
    // The coupons reserved at this station and pump, read again once locked.
    auto reserved_here = [&] {
        auto rows = context.dataset(datasets::Cupon_ImporteAutorizado);
        rows.param("Grupo", Grupo)
            .param("EstacionID", Consumo.EstacionID)
            .param("BombaID", Consumo.PosicionCarga)
            .open();
        std::vector<TDetalleCupon> list;
        std::vector<std::int32_t> numbers;
        for (; !rows.eof(); rows.next()) {
            TDetalleCupon item;
            item.Denominacion = rows.as_double("Importe");
            item.Referencia = rows.as_text("Referencia");
            list.push_back(item);
            numbers.push_back(rows.as_integer("CuponID"));
        }
        return std::pair{list, numbers};
    };
    if (reserved_here().second.empty()) {
        answer.Auth->Codigo = 1;
        answer.Auth->Mensaje = kNoEncontrado;
        return answer;
    }
    lock_coupons(context, reserved_here().second);
    const auto [details, numbers] = reserved_here();
    if (numbers.empty()) {
        answer.Auth->Codigo = 1;
        answer.Auth->Mensaje = kNoEncontrado;
        return answer;
    }
    double autorizado = 0;
    for (const TDetalleCupon& item : details) {
        autorizado += item.Denominacion;
        answer.ConsumoCupones->push_back(item);
    }
    autorizado = runtime::Redondea(4, autorizado);

    const LibraryZelvantas::Z_TGuardaConsumo recorded = consumption::GuardarConsumo2(context, Consumo);
    if (!recorded.Auth->Accepted) throw Error(recorded.Auth->Mensaje);
    auto burn = context.command(commands::spModificaCupon3);
    burn_values(burn, Consumo).param("Grupo", Grupo);
    if (burn.execute() == 0) throw Error(fmt::format("The group {} holds no active coupon here", Grupo));
    context.command(commands::spCancelaGrupo).param("Grupo", Grupo).execute();

    bool feria = false;
    auto datos = context.dataset(datasets::DatosCliente);
    datos.param("ClienteID", Consumo.ClienteID).open();
    if (!datos.eof()) {
        answer.ClienteID = datos.as_integer("ClienteID");
        answer.ClienteNombre = datos.as_text("Nombre");
        answer.ClienteRazonSocial = datos.as_text("RazonSocial");
        answer.ClienteRFC = datos.as_text("RFC");
        feria = datos.as_boolean("CuponFeria");
    }
    datos.close();

    // The remainder keeps all its decimals; exactly 1 issues nothing.
    const double cambio = autorizado - Consumo.Importe;
    if (context.settings().CuponFeria && feria && cambio > kCambioMinimo) {
        AGeneraCupon lines;
        TGeneraCupon line;
        line.Cantidad = 1;
        line.Denominacion = cambio;
        line.Referencia = kReferenciaFeria;
        lines.push_back(line);
        const auto issued = GeneraCupones2(context, to_ole_date(context.now()), Consumo.EstacionID, 0, 0,
                                           Consumo.ClienteID, 0, 0, Consumo.Turno, cambio, lines);
        if (issued.Accepted) {
            auto nuevo = context.dataset(datasets::Cupon_BuscaCuponXLote);
            nuevo.param("LoteCuponID", issued.ID).open();
            answer.CuponFeria = true;
            answer.CuponReferencia = nuevo.as_text("Barras");
            answer.CuponClave = change_coupon_code(context, nuevo.as_integer("CuponID"));
            answer.CuponImporte = cambio;
        }
    }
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
            lock_coupons(context, numbers);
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
            } else if (consumption::GuardarConsumo(context, Consumo)) {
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

    auto found = context.dataset(datasets::spBuscaDatosCupon);
    found.param("Referencia", Referencia).open();
    if (found.eof()) {
        answer.Auth->Codigo = 1;
        answer.Auth->Mensaje = kNoEncontrado;
        return answer;
    }
    const std::int32_t CuponID = found.as_integer("CuponID");
    const double Importe = found.as_double("Importe");
    const std::int32_t ClienteID = found.as_integer("ClienteID");
    const std::string Nombre = found.as_text("Nombre");
    const std::string Barras = found.as_text("Barras");
    found.close();

    runtime::Transaction transaction(context);
    const LockedCoupon locked = lock_coupon(context, CuponID);
    // Usable only while active and not reserved by a load.
    if (locked.Status != "A" || locked.reserved) {
        answer.Auth->Codigo = 2;
        answer.Auth->Mensaje = kNoActivo;
        return answer;
    }
    answer.CuponID = CuponID;
    answer.Importe = Importe;
    answer.ClienteID = ClienteID;
    answer.Nombre = Nombre;
    answer.Referencia = Barras;
    answer.EstacionID = EstacionID;

    double Precio = 0, IEPS = 0, p = 0;
    auto producto = context.dataset(datasets::BuscaProductoXProductoID);
    producto.param("ProductoID", 1).open();
    if (!producto.eof()) {
        Precio = producto.as_double("Precio");
        IEPS = producto.as_double("IEPS");
        p = producto.as_double("PorcentajeImpuesto");
    }
    producto.close();
    // Without a price the litres of the coupon's amount are unknown: a load of 0 litres would be
    // recorded and the coupon spent.
    if (!(Precio > 0)) throw Error("Product 1 has no price: the coupon cannot be burnt");

    const std::int32_t SecuenciaVenta = runtime::Folio(context.connection(), "CuponManualID", "");
    const std::int32_t ConsumoID = runtime::Folio(context.connection(), "ConsumoID", "");
    const double FechaCarga = to_ole_date(t);
    context.command(commands::spInsertaConsumo)
        .param("SecuenciaVenta", SecuenciaVenta)
        .param("Serie", "CM")
        .param("EstacionID", EstacionID)
        .param("FechaMovimiento", data::DateTime{to_ole_date(date_of(t))})
        .param("FechaCarga", data::DateTime{FechaCarga})
        .param("Ejercicio", t.year)
        .param("Periodo", t.month)
        .param("Dia", t.day)
        .param("Turno", 0)
        .param("Kilometraje", 0)
        .param("Tarjeta", Referencia)
        .param("PosicionCarga", 1)
        .param("Cantidad", runtime::Redondea(3, Importe / Precio))
        .param("Precio", Precio)
        .param("Importe", Importe)
        .param("ImpuestoImporte", runtime::Redondea(2, Importe / (p / 100 + 1) * (p / 100)))
        .param("ImpuestoPorcentaje", p)
        .param("CuentaContable", "")
        .param("ManualAutomatico", "M")
        .param("Facturado", false)
        .param("EnIngresos", false)
        .param("Auditado", false)
        .param("FacturaID", 0)
        .param("ProductoID", 1)
        .param("GasolineroID", lookups::GasolineroID(context))
        .param("ClienteID", ClienteID)
        .param("VehiculoID", 0)
        .param("IEPS", IEPS)
        .param("Rendimiento", 0)
        .param("UsuarioID", UsuarioID)
        .param("FechaServidor", data::DateTime{to_ole_date(context.now())})
        .param("ConsumoID", ConsumoID)
        .execute();
    const std::int64_t burnt = context.command(commands::spInsertaConsumoYCupon)
                                   .param("Estatus", "C")
                                   .param("FechaCarga", data::DateTime{FechaCarga})
                                   .param("EstacionID", EstacionID)
                                   .param("SecuenciaVenta", SecuenciaVenta)
                                   .param("Turno", 0)
                                   .param("PosicionCarga", 1)
                                   .param("Importe", Importe)
                                   .param("CuponID", CuponID)
                                   .execute();
    if (burnt != 1) throw Error(fmt::format("The coupon {} could not be burnt", CuponID));
    transaction.commit();
    answer.Auth->Accepted = true;
    answer.Folio = ConsumoID;
    return answer;
}

}  // namespace zelvantas::operations::coupons
