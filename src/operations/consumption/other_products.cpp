/*
 * Sells a list of products against a card reference. The card's row is looked up and judged first,
 * then the amounts, and only then are the keys of the rows drawn. A transaction follows that holds
 * the customer, compares the balances with the sale and writes one consumption per product
 * together with its running totals. Refusals are answered with a code and its message; a failure
 * while writing is thrown, so that the transaction ends without a commit.
 */
#include "operations/consumption/other_products.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "operations/authorization/card_authorization.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/running_totals.hpp"
#include "platform/system/error.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::operations::consumption {

namespace {

namespace datasets = data::datasets;
using LibraryZelvantas::Z_Gas_TParametroVenta;
using LibraryZelvantas::Z_Gas_TProducto;

// The numbers are the codes of the answer, not the order of the checks: 6 is tested before 3. An
// unknown code gives an empty text.
const char* mensaje(std::int32_t codigo) {
    switch (codigo) {
        case 1: return "ERROR: REFERENCIA NO ENCONTRADA";
        case 2: return "ERROR: NIP INCORRECTO";
        case 3: return "ERROR: SALDO INSUFICIENTE";
        case 4: return "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO";
        case 5: return "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO";
        case 6: return "ERROR: IMPORTE O FECHA NO VALIDOS";
        default: return "";
    }
}

// The keys of one product's row.
struct RowKeys {
    // SecuenciaVenta is the ticket drawn from "FolioOtrosID", ConsumoID the row's own key from
    // another counter.
    std::int32_t SecuenciaVenta = 0;
    std::int32_t ConsumoID = 0;
};

// The record of one product's row.
LibraryZelvantas::TConsumo product_row(const Z_Gas_TParametroVenta& Parametros, const Z_Gas_TProducto& producto,
                                       std::int32_t ClienteID, std::int32_t VehiculoID, std::int32_t GasolineroID,
                                       std::int32_t SecuenciaVenta, std::int32_t primera) {
    // The accounting fields come from the date in the request, not from the server's clock, and
    // FechaMovimiento is that date at midnight.
    const CivilTime fecha = from_ole_date(Parametros.Fecha);
    LibraryZelvantas::TConsumo consumo;
    consumo.ClienteID = ClienteID;
    consumo.VehiculoID = VehiculoID;
    consumo.Serie = "P";
    consumo.ManualAutomatico = "A";
    consumo.Tarjeta = Parametros.Referencia;
    consumo.EstacionID = Parametros.EstacionID;
    consumo.Turno = Parametros.TurnoID;
    consumo.PosicionCarga = Parametros.BombaID;
    consumo.SecuenciaVenta = SecuenciaVenta;
    consumo.Cantidad = producto.Cantidad;
    consumo.Precio = producto.Precio;
    consumo.Importe = producto.Importe;
    consumo.ProductoID = producto.ProductoID;
    consumo.IEPS = producto.IEPS;
    consumo.GasolineroID = GasolineroID;
    consumo.FechaCarga = Parametros.Fecha;
    consumo.FechaMovimiento = to_ole_date({fecha.year, fecha.month, fecha.day, 0, 0, 0, 0});
    consumo.Ejercicio = fecha.year;
    consumo.Periodo = fecha.month;
    consumo.Dia = fecha.day;
    // Every row of the sale carries the first product's ticket.
    consumo.CuentaContable = std::to_string(primera);
    return consumo;
}

}  // namespace

LibraryZelvantas::Z_Gas_TRespuestaGenerica GuardaOtrosProductos(
    runtime::CallContext& context, const Z_Gas_TParametroVenta& Parametros,
    const LibraryZelvantas::Z_Gas_aProductos& Producto) {
    const LibraryZelvantas::Z_Gas_aProductos& productos = Producto;
    LibraryZelvantas::Z_Gas_TRespuestaGenerica respuesta;
    LibraryZelvantas::Z_TAuth& auth = *respuesta.Auth;
    LibraryZelvantas::Z_Gas_TDatosTarjeta& datos = *respuesta.Datos;
    // Refusals 1, 2, 4 and 5 leave before the card's data are copied into datos; 6 and 3 come
    // after and carry them.
    const auto refuse = [&](std::int32_t codigo) {
        auth.Accepted = false;
        auth.Codigo = codigo;
        auth.Mensaje = mensaje(codigo);
        return respuesta;
    };

    auto tarjeta = context.dataset(datasets::spBuscaDatosVehiculoXReferencia);
    tarjeta.param("Referencia", Parametros.Referencia).open();
    if (tarjeta.eof()) return refuse(1);
    // Compared before either status, so a wrong NIP is answered with 2 even when the customer or
    // the vehicle is not active.
    if (tarjeta.as_text("NIP") != Parametros.NIP) return refuse(2);
    if (tarjeta.as_text("ClienteEstatus") != "A") return refuse(4);
    if (tarjeta.as_text("VehiculoEstatus") != "A") return refuse(5);
    const std::int32_t ClienteID = tarjeta.as_integer("ClienteID");
    const std::int32_t VehiculoID = tarjeta.as_integer("VehiculoID");
    datos.ClienteID = ClienteID;
    datos.ClienteNombre = tarjeta.as_text("ClienteNombre");
    datos.VehiculoNombre = tarjeta.as_text("VehiculoNombre");
    datos.VehiculoIdentificacion = tarjeta.as_text("VehiculoIdentificacion");
    // What is needed of the row has been copied by now. The balances are not taken from it: they
    // are read later, once the customer is held.
    tarjeta.close();
    // A sale without products has no folio: the caller gets the conversion error of its empty
    // folio text, which the stations know.
    if (productos.empty()) throw Error("EConvertError", "'' is not a valid integer value");
    // From here on the list has at least one product, which keys.front() below relies on.
    runtime::DoorCheck door;
    door.amount("Importe", Parametros.Importe).date("Fecha", Parametros.Fecha);
    for (const auto& producto : productos)
        door.amount("Cantidad", producto->Cantidad)
            .amount("Precio", producto->Precio)
            .amount("Importe", producto->Importe)
            .amount("IEPS", producto->IEPS);
    // Judged before any key is drawn, so a sale refused for its amounts or its date uses up no
    // ticket number.
    if (!door) return refuse(6);

    // The keys first: the transaction then holds no counter row.
    std::vector<RowKeys> keys;
    // The numbers are drawn outside the transaction below, so its rollback does not give them
    // back: a sale refused for its balance leaves a gap in the tickets.
    for (std::size_t i = 0; i < productos.size(); ++i) {
        RowKeys row;
        row.SecuenciaVenta = runtime::Folio(context.connection(), "FolioOtrosID", "");
        row.ConsumoID = runtime::Folio(context.connection(), "ConsumoID", "");
        keys.push_back(row);
    }

    // Leaving without the commit, through refuse(3) or a throw, keeps none of the rows written
    // below.
    runtime::Transaction transaction(context);
    // Must come before the balances are read. With 100 left, two sales of 80 could otherwise both
    // read 100 and both pass.
    authorization::hold_customer(context, ClienteID);
    double total = 0;
    for (const auto& producto : productos) total += producto->Importe;
    // The larger figure counts, so a request cannot understate its products: with Importe 50 and
    // products of 30 and 40 the balance must cover 70; with Importe 100 it must cover 100.
    const double importe = std::max(Parametros.Importe, total);
    const auto saldo = authorization::ConsultaSaldo(context, ClienteID, VehiculoID);
    // Both balances must cover the sale, and an exact match is enough: 70 left pays for 70.
    if (saldo.SaldoVehiculo < importe || saldo.SaldoCliente < importe) return refuse(3);

    const std::int32_t GasolineroID = context.settings().GasolineroID;
    for (std::size_t i = 0; i < productos.size(); ++i) {
        const auto consumo = product_row(Parametros, *productos[i], ClienteID, VehiculoID, GasolineroID,
                                         keys[i].SecuenciaVenta, keys.front().SecuenciaVenta);
        const auto guardado = GuardarConsumo2(context, consumo, keys[i].ConsumoID);
        // The recording answers a refusal instead of raising it. It is thrown here so that the
        // products already written in this loop are not kept without the rest.
        if (!guardado.Auth->Accepted) throw Error(guardado.Auth->Mensaje);
        // A failed update is logged and reported as false, not raised. Ignoring the result would
        // commit a sale that the vehicle's totals never took.
        if (!add_to_running_totals(context, consumo))
            throw Error("The running totals of vehicle " + std::to_string(VehiculoID) + " did not take the sale");
    }
    transaction.commit();
    auth.Accepted = true;
    respuesta.Folio = keys.front().SecuenciaVenta;
    return respuesta;
}

}  // namespace zelvantas::operations::consumption
