/*
 * Answers questions about a vehicle reference and a coupon group by running named datasets and
 * copying their columns into answer structures. A vehicle answer also takes its balances from the
 * authorisation module's ConsultaSaldo and its product list from ConsultaProducto, asked once per
 * authorised digit. Checks come before data: a failed one fills Auth through refuse and returns at
 * once, so a refused answer carries no customer, vehicle or coupon fields. The functions keep
 * nothing between calls and reach the database through the context they are given.
 */
#include "operations/mobile/mobile_app.hpp"

#include "operations/authorization/card_authorization.hpp"
#include "runtime/door_checks.hpp"
#include "schema_names.hpp"

namespace zelvantas::operations::mobile {

namespace datasets = data::datasets;
using namespace LibraryZelvantas;

namespace {

// Lengths in characters as the runtime helpers count them: a reference of 20 is cut to its first
// 16 before the look-up, while one of 19 or 21 goes to it whole.
constexpr std::size_t kReferenciaLarga = 20, kReferenciaCorta = 16;

// Fills Auth only and does not end the operation: the caller must return the answer itself, or the
// lines that follow would set Accepted to true.
void refuse(Z_App_TAuth& auth, std::int32_t code, const char* message) {
    auth.Accepted = false;
    auth.Codigo = code;
    auth.Mensaje = message;
}

}  // namespace

// Without a row the default-constructed structure goes back untouched, so an unknown product
// raises nothing and shows only by its empty fields.
Z_App_TDatosProducto ConsultaProducto(CallContext& context, std::int32_t ProductoID) {
    Z_App_TDatosProducto producto;
    auto found = context.dataset(datasets::spBuscaProducto);
    found.param("ProductoID", ProductoID).open();
    if (!found.eof()) {
        producto.ProductoID = found.as_integer("ProductoID");
        producto.Nombre = found.as_text("Descripcion");
        producto.Precio = found.as_double("Precio");
    }
    return producto;
}

// The tests run in the order reference, customer, vehicle, so an inactive vehicle of an inactive
// customer is answered with code 2, not 3.
Z_App_TDatosVehiculo ConsultaReferenciaVehiculo(CallContext& context, const std::string& Referencia) {
    Z_App_TDatosVehiculo answer;
    answer.Auth->Codigo = 0;
    const std::string buscada =
        runtime::character_count(Referencia) == kReferenciaLarga ? runtime::first_characters(Referencia, kReferenciaCorta)
                                                                 : Referencia;
    auto vehiculo = context.dataset(datasets::spBuscaReferenciaTarjeta);
    vehiculo.param("Referencia", buscada).open();
    if (vehiculo.eof()) {
        refuse(*answer.Auth, 1, "ERROR: REFERENCIA NO ENCONTRADA");
        return answer;
    }
    if (vehiculo.as_text("ClienteEstatus") != "A") {
        refuse(*answer.Auth, 2, "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO");
        return answer;
    }
    if (vehiculo.as_text("VehiculoEstatus") != "A") {
        refuse(*answer.Auth, 3, "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO");
        return answer;
    }
    answer.ClienteID = vehiculo.as_integer("ClienteID");
    answer.VehiculoID = vehiculo.as_integer("VehiculoID");
    answer.ClienteNombre = vehiculo.as_text("ClienteNombre");
    answer.VehiculoNombre = vehiculo.as_text("VehiculoNombre");
    answer.VehiculoIdentificacion = vehiculo.as_text("VehiculoIdentificacion");
    answer.VehiculoDepartamento = vehiculo.as_text("VehiculoDepartamento");
    // The reference as the row holds it, which need not be the text the caller sent when that was
    // cut for the look-up.
    answer.Referencia = vehiculo.as_text("Referencia");
    answer.LimiteLTDia = vehiculo.as_double("LimiteLTDia");
    answer.LimiteLTSemana = vehiculo.as_double("LimiteLTSemana");
    answer.LimiteLTMes = vehiculo.as_double("LimiteLTMes");
    answer.LimiteMNDia = vehiculo.as_double("LimiteMNDia");
    answer.LimiteMNSemana = vehiculo.as_double("LimiteMNSemana");
    answer.LimiteMNMes = vehiculo.as_double("LimiteMNMes");
    answer.ActualLTDia = vehiculo.as_double("ActualLTDia");
    answer.ActualLTSemana = vehiculo.as_double("ActualLTSemana");
    answer.ActualLTMes = vehiculo.as_double("ActualLTMes");
    answer.ActualMNDia = vehiculo.as_double("ActualMNDia");
    answer.ActualMNSemana = vehiculo.as_double("ActualMNSemana");
    answer.ActualMNMes = vehiculo.as_double("ActualMNMes");
    answer.Odometro = 0;
    answer.KMAnterior = 0;
    const std::string productos = vehiculo.as_text("ProductoAutorizado");

    const Z_TRespuestaSaldo saldo = authorization::ConsultaSaldo(context, answer.ClienteID, answer.VehiculoID);
    answer.SaldoCliente = saldo.SaldoCliente;
    answer.SaldoVehiculo = saldo.SaldoVehiculo;
    answer.Productos.get();  // an empty list, not an absent one
    for (const char digito : productos) {
        // A character that is no digit names no product: it is passed over, so that one bad
        // character does not make the vehicle unreadable.
        if (digito < '0' || digito > '9') continue;
        // The character's distance from '0' is the product number: "13" lists products 1 and 3, in
        // that order. A digit without a product still adds an entry, with empty fields.
        const Z_App_TDatosProducto producto = ConsultaProducto(context, digito - '0');
        Z_App_TDatosProducto listado;
        listado.ProductoID = producto.ProductoID;
        listado.Nombre = producto.Nombre;
        answer.Productos->push_back(std::move(listado));
    }
    answer.Auth->Accepted = true;
    return answer;
}

Z_App_TRespuestaAutorizacionCupon ConsultaCuponAutorizacion(CallContext& context, std::int32_t Grupo) {
    Z_App_TRespuestaAutorizacionCupon answer;
    answer.Auth->Codigo = 0;
    double suma = 0;
    {
        // The block closes the total's dataset before the list's is opened.
        auto total = context.dataset(datasets::BuscaAutorizacionCupon);
        total.param("Grupo", Grupo).open();
        suma = total.as_double("Importe");
    }
    if (suma == 0) {
        refuse(*answer.Auth, 20, "FOLIO DE AUTORIZACION NO ENCONTRADO");
        return answer;
    }
    answer.Auth->Accepted = true;
    answer.Importe = suma;
    // Stays empty when the list has no rows; the customer look-up below then runs with an empty
    // reference.
    std::string primera;
    auto lista = context.dataset(datasets::BuscaAutorizacionCuponLista);
    lista.param("Grupo", Grupo);
    answer.Cupones.get();
    for (lista.open(); !lista.eof(); lista.next()) {
        Z_App_TDatosAutorizacionCupon cupon;
        cupon.CuponID = lista.as_integer("CuponID");
        cupon.Referencia = lista.as_text("Referencia");
        cupon.Importe = lista.as_double("Importe");
        // Must stand before the push_back: the list is empty only for the first row, and the move
        // leaves cupon without a dependable Referencia.
        if (answer.Cupones->empty()) primera = cupon.Referencia;
        answer.Cupones->push_back(std::move(cupon));
    }
    auto cliente = context.dataset(datasets::BuscaAutorizacionCuponDatosCliente);
    cliente.param("Referencia", primera).open();
    answer.ClienteID = cliente.as_integer("ClienteID");
    answer.ClienteNombre = cliente.as_text("Nombre");
    answer.ClienteRazonSocial = cliente.as_text("RazonSocial");
    answer.ClienteRFC = cliente.as_text("RFC");
    answer.GasolineroID = cliente.as_integer("GasolineroID");
    return answer;
}

}  // namespace zelvantas::operations::mobile
