#pragma once
// What the coupon tests share: the coupon authorisations and coupons as rows of text, a load to
// burn or record, and a proxy of one's own for calls made from several threads at once
// (support/own_proxy.hpp).
#include <fmt/format.h>

#include <string>
#include <vector>

#include "LibraryZelvantas_proxies.hpp"
#include "operations/authorization/station_road.hpp"
#include "runtime/call_context.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::testing {

// The authorisations numbered `first` and above, all 13 columns joined by "|" (dates as
// "yyyy-mm-dd hh:nn:ss.zzz", amounts in their shortest form).
inline std::vector<std::string> authorizations_from(runtime::CallContext& context, int first) {
    auto rows = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test",
        fmt::format("SELECT AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, PosicionCarga, Referencia, "
                    "EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo, Odometro FROM Autorizacion "
                    "WHERE AutorizacionID >= {} ORDER BY AutorizacionID",
                    first)));
    std::vector<std::string> result;
    for (rows.open(); !rows.eof(); rows.next()) {
        result.push_back(fmt::format(
            "{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", rows.as_integer("AutorizacionID"),
            format_iso(from_ole_date(rows.as_date_time("Fecha"))), rows.as_double("Importe"),
            rows.as_double("Cantidad"), rows.as_text("ImporteCantidad"), rows.as_integer("PosicionCarga"),
            rows.as_text("Referencia"), rows.as_integer("EstacionID"), rows.as_integer("VehiculoID"),
            rows.as_integer("ClienteID"), rows.as_integer("GasolineroID"), rows.as_integer("Tipo"),
            rows.as_integer("Odometro")));
    }
    return result;
}

// One query's single number.
inline int count_of(runtime::CallContext& context, const std::string& sql) {
    auto rows = context.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "test", sql));
    rows.open();
    return data::value_as_integer(rows.value(0));
}

// A load at station 1 at the fixture's "today": 5 l of product 1 at 20 (100) for customer 100 on
// pump `bomba`, ticket `secuencia` of series `serie`, paid with the card or coupon text `tarjeta`.
inline LibraryZelvantas::TConsumo fuel_load(int secuencia, const std::string& serie, int bomba,
                                            const std::string& tarjeta) {
    LibraryZelvantas::TConsumo consumo;
    consumo.SecuenciaVenta = secuencia;
    consumo.Serie = serie;
    consumo.EstacionID = 1;
    consumo.PosicionCarga = bomba;
    consumo.FechaCarga = to_ole_date(fixture_today());
    consumo.ClienteID = 100;
    consumo.ProductoID = 1;
    consumo.Precio = 20;
    consumo.Importe = 100;
    consumo.Cantidad = 5;
    consumo.Tarjeta = tarjeta;
    return consumo;
}

}  // namespace zelvantas::testing
