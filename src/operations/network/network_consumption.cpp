/*
 * Builds the consumption record that the network operations store, in two layers: station_load
 * fills what follows from station, product and amount, and requested_load adds what a station's
 * own request says. Neither sets the customer or the vehicle, which the operation must add before
 * storing. The other two functions check a request's values and turn an authorised-products text
 * into a number.
 */
#include "operations/network/network_consumption.hpp"

#include <charconv>

#include "operations/consumption/consumption_row.hpp"
#include "operations/lookups/lookups.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::network {

using namespace LibraryZelvantas;

namespace {

constexpr const char* kSerieExterna = "EXT";
constexpr const char* kAutomatico = "A";
constexpr int kQuantityDecimals = 3;
constexpr int kAmountDecimals = 2;

}  // namespace

TConsumo station_load(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t ProductoID,
                      double Importe) {
    TConsumo consumo;
    consumo.EstacionID = EstacionID;
    consumo.ProductoID = ProductoID;
    consumo.Importe = Importe;
    consumo.Turno = 0;
    consumo.GasolineroID = context.settings().GasolineroID;
    // Looked up before the tax amount is worked out, which needs the percentage stored in
    // ImpuestoPorcentaje.
    const lookups::LoadTaxes impuestos = lookups::ImpuestosCarga(context, EstacionID, ProductoID);
    consumo.IEPS = impuestos.IEPS;
    consumo.ImpuestoPorcentaje = impuestos.IVA;
    consumo.ImpuestoImporte =
        runtime::Redondea(kAmountDecimals, runtime::CalculaImpuestoIncluido(Importe, consumo.ImpuestoPorcentaje));
    consumo.ManualAutomatico = kAutomatico;
    consumo.Facturado = 0;
    consumo.EnIngresos = 0;
    consumo.Auditado = 0;
    consumo.FacturaID = 0;
    return consumo;
}

runtime::DoorCheck check_request(const Z_TAutorizaConsumo& request) {
    return runtime::DoorCheck()
        .amount("Volumen", request.Volumen)
        .amount("Precio", request.Precio)
        .amount("Importe", request.Importe)
        .date("Fecha", request.Fecha);
}

TConsumo requested_load(runtime::CallContext& context, const Z_TAutorizaConsumo& request) {
    TConsumo consumo = station_load(context, request.EstacionID, request.ProductoID, request.Importe);
    consumo.SecuenciaVenta = request.Ticket;
    consumo.Serie = kSerieExterna;
    consumption::set_load_time(consumo, from_ole_date(request.Fecha));
    consumo.Kilometraje = request.KM;
    consumo.Referencia = request.Referencia;
    consumo.Tarjeta = request.Referencia;
    consumo.PosicionCarga = request.Bomba;
    consumo.Precio = request.Precio;
    // Rounded to three decimals, so 10.1234 is kept as 10.123; Importe stays as sent and is not
    // recomputed from it.
    consumo.Cantidad = runtime::Redondea(kQuantityDecimals, request.Volumen);
    return consumo;
}

// Only blanks at the ends are dropped: " 13 " gives 13, "1 3" gives 0.
std::int32_t products_as_number(std::string_view ProductoAutorizado) {
    const auto first = ProductoAutorizado.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    const auto last = ProductoAutorizado.find_last_not_of(' ');
    const std::string_view digits = ProductoAutorizado.substr(first, last - first + 1);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Both tests are needed: from_chars reads "1,3" as 1 without an error and stops at the comma,
    // while a number too large for 32 bits is reported only by the error.
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return number;
}

}  // namespace zelvantas::operations::network
