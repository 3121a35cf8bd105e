/*
 * Looks up and changes vehicles, customers, card references, products and prices through named
 * statements of the call's context. Most lookups start from an empty record and fill it from the
 * row found, so a missing row shows as the record's starting values. Card references are composed
 * by one function for reading and for storing, which keeps both texts alike. One vehicle query can
 * pass on to the TRAXO authorisation and then also writes. The manual reference and the price list
 * run in transactions of their own, and the price list reports a failure in its answer instead of
 * raising it.
 */
#include "operations/catalogue/catalogue.hpp"

#include <fmt/format.h>

#include "platform/system/error.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/log_formats.hpp"

#include "operations/authorization/traxo_authorization.hpp"
#include "operations/lookups/lookups.hpp"

namespace zelvantas::operations::catalogue {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;

// The widths are minimums, filled with zeros on the left: 97, 12 and 345 give "0097001200000345",
// 16 digits. A prefix of 12345 is not cut and makes the text 17 long, so a reader that splits by
// position depends on the numbers fitting.
std::string card_reference(std::int32_t prefix, std::int32_t GasolineroID, std::int32_t VehiculoID) {
    return fmt::format("{:04}{:04}{:08}", prefix, GasolineroID, VehiculoID);
}

std::string ReferenciaTarjeta(CallContext& context, std::int32_t VehiculoID) {
    auto vehiculo = context.dataset(datasets::ReferenciaTarjeta);
    vehiculo.param("VehiculoID", VehiculoID).open();
    // Without this test the missing row would read as purchase form 0 and give a reference that
    // starts with "0000". AgregaReferencia runs the same query and does accept that 0.
    if (vehiculo.eof()) return {};
    return card_reference(vehiculo.as_integer("FormaCompraID"), context.settings().GasolineroID, VehiculoID);
}

std::string AroVehiculo(CallContext& context, const std::string& Referencia) {
    auto aro = context.dataset(datasets::spAroVehiculo);
    aro.param("Referencia", Referencia).open();
    std::string value = aro.as_text("ARO");
    // A lone "/" counts as no ring, so callers need to test for empty text only.
    return value == "/" ? std::string() : value;
}

TDatosVehiculo DatosVehiculo(CallContext& context, std::int32_t VehiculoID) {
    TDatosVehiculo datos;
    auto vehiculo = context.dataset(datasets::DatosVehiculo);
    // The number is bound twice, as the key and as text: 345 finds vehicle 345 or the vehicle that
    // has the reference "345". The VehiculoID returned is read from the row and can differ from
    // the one asked for.
    vehiculo.param("VehiculoID", VehiculoID).param("Referencia", std::to_string(VehiculoID)).open();
    if (!vehiculo.eof()) {
        datos.ClienteID = vehiculo.as_integer("ClienteID");
        datos.VehiculoID = vehiculo.as_integer("VehiculoID");
        datos.ClienteNombre = vehiculo.as_text("ClienteNombre");
        datos.Referencia = vehiculo.as_text("Referencia");
    }
    return datos;
}

namespace {

// There is no test for a missing row: a vehicle without an earlier reading gives 0.
std::int32_t previous_odometer(CallContext& context, std::int32_t VehiculoID) {
    auto anterior = context.dataset(datasets::spKilometrajeAnterior);
    anterior.param("VehiculoID", VehiculoID).open();
    return anterior.as_integer("Kilometraje");
}

// A reference of the TRAXO service: its customer and balance, authorised (and reserved) through
// the TRAXO authorisation as seen from the vehicle-query station.
void traxo_vehicle(CallContext& context, const std::string& Referencia, TDatosVehiculo2& datos) {
    // This number goes to the service with the question and is also the EstacionID of the pending
    // row that is stored.
    constexpr std::int32_t kEstacionConsulta = 5253;
    TAutoriza autoriza;
    autoriza.Referencia = Referencia;
    autoriza.EstacionID = kEstacionConsulta;
    // When the service grants the reference, this call has committed a pending row of Tipo 10, so
    // a query that ends here is not read-only and asking again stores another row.
    const TTarjeta traxo = authorization::TRAXO_Autoriza(context, autoriza);
    datos.ClienteID = traxo.ClienteID;
    // The balance travels in the daily money limit: a balance of 500 shows as LimiteMNDia 500. The
    // other limits and the running totals keep their starting values.
    datos.LimiteMNDia = traxo.Saldo;
    datos.ClienteNombre = datos.VehiculoNombre = datos.VehiculoDepartamento = datos.VehiculoIdentificacion = "TRAXO";
    datos.Referencia = Referencia;
    datos.SolicitaOdometro = true;
}

}  // namespace

TDatosVehiculo2 DatosVehiculo2(CallContext& context, std::int32_t VehiculoID, const std::string& Referencia) {
    TDatosVehiculo2 datos;
    auto vehiculo = context.dataset(datasets::DatosVehiculo);
    vehiculo.param("VehiculoID", VehiculoID).param("Referencia", Referencia).open();
    // The local row wins: a reference with an "E" or "C" goes to the service only when this query
    // finds nothing. If it does not qualify either, the record goes back as it started.
    if (vehiculo.eof()) {
        if (authorization::is_traxo_reference(context, Referencia)) traxo_vehicle(context, Referencia, datos);
        return datos;
    }
    datos.ClienteID = vehiculo.as_integer("ClienteID");
    datos.ClienteNombre = vehiculo.as_text("ClienteNombre");
    datos.VehiculoID = vehiculo.as_integer("VehiculoID");
    datos.VehiculoNombre = vehiculo.as_text("VehiculoNombre");
    datos.VehiculoDepartamento = vehiculo.as_text("VehiculoDepartamento");
    datos.VehiculoIdentificacion = vehiculo.as_text("VehiculoIdentificacion");
    datos.LimiteLTDia = vehiculo.as_double("LimiteLTDia");
    datos.LimiteLTSemana = vehiculo.as_double("LimiteLTSemana");
    datos.LimiteLTMes = vehiculo.as_double("LimiteLTMes");
    datos.LimiteMNDia = vehiculo.as_double("LimiteMNDia");
    datos.LimiteMNSemana = vehiculo.as_double("LimiteMNSemana");
    datos.LimiteMNMes = vehiculo.as_double("LimiteMNMes");
    datos.ActualLTDia = vehiculo.as_double("ActualLTDia");
    datos.ActualLTSemana = vehiculo.as_double("ActualLTSemana");
    datos.ActualLTMes = vehiculo.as_double("ActualLTMes");
    datos.ActualMNDia = vehiculo.as_double("ActualMNDia");
    datos.ActualMNSemana = vehiculo.as_double("ActualMNSemana");
    datos.ActualMNMes = vehiculo.as_double("ActualMNMes");
    datos.Referencia = vehiculo.as_text("Referencia");
    datos.SolicitaOdometro = vehiculo.as_boolean("Odometro");
    datos.RangoOdometro = vehiculo.as_integer("RangoOdometro");
    // Takes the number from the row and not the argument, because a vehicle found by its reference
    // may have come with another VehiculoID.
    datos.KMAnterior = previous_odometer(context, datos.VehiculoID);
    return datos;
}

std::optional<TCliente> DatosCliente(CallContext& context, std::int32_t ClienteID) {
    auto cliente = context.dataset(datasets::DatosCliente);
    cliente.param("ClienteID", ClienteID).open();
    // The empty optional lets the caller tell a missing customer from one whose fields are blank.
    if (cliente.eof()) return std::nullopt;
    TCliente datos;
    datos.Nombre = cliente.as_text("Nombre");
    datos.RFC = cliente.as_text("RFC");
    datos.PlazoPago = cliente.as_integer("PlazoPago");
    datos.CuentaContable = cliente.as_text("CuentaContable");
    return datos;
}

TDatosClienteOtros DatosClienteOtros(CallContext& context, const std::string& Tarjeta, std::int32_t EstacionID) {
    TDatosClienteOtros datos;
    // The tax rate and the owner do not depend on the card, so they are filled in even when the
    // card is unknown; the numbers read from the card's row are then 0 and its texts empty.
    datos.IVA = lookups::IVAEstacion(context, EstacionID);
    datos.GasolineroID = context.settings().GasolineroID;
    auto tarjeta = context.dataset(datasets::spDatosClienteOtros);
    tarjeta.param("Tarjeta", Tarjeta).open();
    datos.ClienteID = tarjeta.as_integer("ClienteID");
    datos.VehiculoID = tarjeta.as_integer("VehiculoID");
    datos.Nombre = tarjeta.as_text("Nombre");
    datos.Identificacion = tarjeta.as_text("Identificacion");
    return datos;
}

Z_WS_TRespuestaConsultaPrecios WS_PreciosCombustibles(CallContext& context) {
    Z_WS_TRespuestaConsultaPrecios respuesta;
    respuesta.Auth->Codigo = 0;
    Z_WS_aProductoLista& productos = *respuesta.Productos;
    // The loop relies on rows that arrive in ascending ProductoID: an order of 1, 2, 5, 3 would
    // stop at 5 and lose 3. The end is tested before the column is read, so an empty table gives
    // an empty list.
    auto producto = context.dataset(datasets::dbo_Producto);
    // The fuels are products 1 to 3: the list ends at the first product above them.
    for (producto.open(); !producto.eof() && producto.as_integer("ProductoID") <= 3; producto.next()) {
        Z_WS_TProducto item;
        item.ProductoID = producto.as_integer("ProductoID");
        item.Nombre = producto.as_text("Descripcion");
        item.Precio = producto.as_double("Precio");
        productos.push_back(std::move(item));
    }
    // Set last, once the list is complete. A database error on the way leaves the function as an
    // exception, so no partial list is returned as accepted.
    respuesta.Auth->Accepted = true;
    return respuesta;
}

aTarjetaLlave TarjetasLLave(CallContext& context) {
    aTarjetaLlave tarjetas;
    auto usuario = context.dataset(datasets::spTarjetasLLave);
    // The loop drops no row: Activo is handed on, and it is for the caller to tell active users
    // from inactive ones.
    for (usuario.open(); !usuario.eof(); usuario.next()) {
        TTarjetaLLave tarjeta;
        tarjeta.UsuarioID = usuario.as_integer("UsuarioID");
        tarjeta.Nombre = usuario.as_text("Nombre");
        tarjeta.Tarjeta = usuario.as_text("Tarjeta");
        tarjeta.Activo = usuario.as_boolean("Activo");
        tarjeta.EstacionID = usuario.as_integer("EstacionID");
        tarjetas.push_back(std::move(tarjeta));
    }
    return tarjetas;
}

namespace {

// The fixed prefixes of the card references of types 2 and 3.
constexpr std::int32_t kPrefijoTipo2 = 97;
constexpr std::int32_t kPrefijoTipo3 = 98;
// Lies outside the types that AgregaReferencia accepts; its text is given by the caller and not
// composed, so it is stored through AgregaReferenciaManual.
constexpr std::int32_t kTipoManual = 4;

// Both ways of adding a reference end here. It looks for no duplicate and opens no transaction, so
// a check has to be made by the caller, inside the transaction that the insert joins.
void insert_reference(CallContext& context, std::int32_t VehiculoID, std::int32_t Tipo, const std::string& Referencia) {
    context.command(commands::Insert_dbo_Referencia)
        .param("VehiculoID", VehiculoID)
        .param("TipoReferenciaID", Tipo)
        .param("Referencia", Referencia)
        .execute();
}

}  // namespace

void AgregaReferencia(CallContext& context, std::int32_t VehiculoID, std::int32_t Tipo, const std::string&) {
    std::int32_t prefix = 0;
    // The type selects only the first four digits. For owner 12 and vehicle 345, type 3 gives
    // "0098001200000345", and type 1 with purchase form 2 gives "0002001200000345".
    switch (Tipo) {
        case 1: {
            auto vehiculo = context.dataset(datasets::ReferenciaTarjeta);
            vehiculo.param("VehiculoID", VehiculoID).open();
            prefix = vehiculo.as_integer("FormaCompraID");
            break;
        }
        case 2: prefix = kPrefijoTipo2; break;
        case 3: prefix = kPrefijoTipo3; break;
        default:
            // Leaves before the insert below, so an unsupported type writes nothing.
            throw Error(fmt::format("The reference type {} has no card reference (types 1 to 3)", Tipo));
    }
    insert_reference(context, VehiculoID, Tipo, card_reference(prefix, context.settings().GasolineroID, VehiculoID));
}

std::string AgregaReferenciaManual(CallContext& context, std::int32_t VehiculoID, const std::string& Referencia) {
    // An empty text (blanks only compare as empty) would be found by every query for an empty
    // reference, so it is no reference.
    if (Referencia.find_first_not_of(' ') == std::string::npos)
        throw Error("A manual reference cannot be empty");
    // Spans the lock, the counts and the insert. The refusals below return without a commit, which
    // ends the transaction with nothing written.
    runtime::Transaction transaction(context);
    // Has to come before the count. Otherwise two calls with the same text could both count 0 and
    // both insert it.
    auto lock = context.dataset(datasets::BloqueaReferencia);
    lock.param("Referencia", Referencia).open();
    // One row answers two questions: ReferenciaManual counts the vehicle's own manual references,
    // Existe the uses of this text.
    auto cuenta = context.dataset(datasets::NoReferenciasXVehiculo);
    cuenta.param("VehiculoID", VehiculoID).param("Referencia", Referencia).open();
    // Tested first, so a vehicle that already has a manual reference gets this answer even when
    // the text is taken as well.
    if (cuenta.as_integer("ReferenciaManual") >= 1) return "ERROR: Solo se puede tener registrado una referencia manual.";
    if (cuenta.as_integer("Existe") > 0) {
        auto vehiculo = context.dataset(datasets::DatosVehiculo);
        vehiculo.param("Referencia", Referencia).open();  // VehiculoID stays NULL: by the text only
        // For vehicle 345 of customer 12, named Norte, the text reads "Error: La referencia ya
        // existe (Vehiculo: 345). Cliente: Norte (12)".
        return runtime::format_text("Error: La referencia ya existe (Vehiculo: %d). Cliente: %s (%d)",
                                    vehiculo.as_integer("VehiculoID"), vehiculo.as_text("ClienteNombre"),
                                    vehiculo.as_integer("ClienteID"));
    }
    insert_reference(context, VehiculoID, kTipoManual, Referencia);
    transaction.commit();
    // Empty text means stored, so a caller must test the result for a refusal; an empty reference
    // and database failures arrive as exceptions instead.
    return {};
}

// The type is not checked against a range. Type 4 removes the manual reference, after which
// AgregaReferenciaManual can store a new one for the vehicle.
void EliminaReferencia(CallContext& context, std::int32_t VehiculoID, std::int32_t Tipo) {
    context.command(commands::Delete_dbo_Referencia).param("VehiculoID", VehiculoID).param("TipoReferenciaID", Tipo).execute();
}

void ClasificacionCliente(CallContext& context, std::int32_t ClienteID, std::int32_t Clasificacion) {
    context.command(commands::spClasificacionCliente)
        .param("Clasificacion", Clasificacion)
        .param("ClienteID", ClienteID)
        .execute();
}

void ClasificacionVehiculo(CallContext& context, std::int32_t VehiculoID, std::int32_t Clasificacion) {
    context.command(commands::spClasificacionVehiculo)
        .param("Clasificacion", Clasificacion)
        .param("VehiculoID", VehiculoID)
        .execute();
}

// Does not look first whether the pair is stored already; what the database makes of a second
// insert is left to the command.
void VehiculoProducto(CallContext& context, std::int32_t VehiculoID, std::int32_t ProductoID) {
    context.command(commands::Insert_dbo_VehiculoProducto).param("ProductoID", ProductoID).param("VehiculoID", VehiculoID).execute();
}

void EliminaVehiculoProducto(CallContext& context, std::int32_t VehiculoID, std::int32_t ProductoID) {
    context.command(commands::Delete_dbo_VehiculoProducto).param("ProductoID", ProductoID).param("VehiculoID", VehiculoID).execute();
}

// Goes through the list twice, first to check and then to write. An empty list passes both loops
// and is accepted.
Z_TRespuestaMensaje ProgramacionPrecios(CallContext& context, const AProductoZ& Producto) {
    Z_TRespuestaMensaje respuesta;
    try {
        // The whole list is checked before the transaction opens, so a bad fifth price is found
        // before the first one is written.
        runtime::DoorCheck door;
        for (const auto& item : Producto) door.amount("Precio", item->Precio).amount("IEPS", item->Cantidad);
        // Raises into the handler below, so a refused value is logged and answered in the same way
        // as a database failure.
        door.raise_if_refused();
        runtime::Transaction transaction(context);
        // Updates run in list order within one transaction; if a product appears twice, its later
        // entry decides the price.
        for (const auto& item : Producto) {
            // The list carries the new IEPS per litre in Cantidad.
            context.command(commands::spUpdatePrecioProducto)
                .param("Precio", item->Precio)
                .param("IEPS", item->Cantidad)
                .param("ProductoID", item->ID)
                .execute();
        }
        transaction.commit();
        // Follows the commit, so a commit that fails cannot be answered as accepted.
        respuesta.Accepted = true;
    } catch (const std::exception& failure) {
        // The transaction belongs to the try block and has ended uncommitted by now. The same text
        // goes to the log and to the caller, and the exception stops here.
        context.log_error("ProgramacionPrecios", failure.what());
        respuesta.Mensaje = failure.what();
    }
    return respuesta;
}

}  // namespace zelvantas::operations::catalogue
