/*
 * Answers small questions about products, taxes and the server, either with one dataset query per
 * call or straight from the settings and the clock. Apart from DatosProducto, the queries read
 * their columns without testing for a row, and rely on the dataset giving 0 or empty text when
 * there is none. Nothing is cached here, so each query call reads the database again.
 */
#include "operations/lookups/lookups.hpp"

#include <fmt/format.h>

#include "platform/system/ole_date.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::lookups {

namespace datasets = data::datasets;

LibraryZelvantas::TProductoZ DatosProducto(CallContext& context, std::int32_t ID) {
    LibraryZelvantas::TProductoZ producto;
    // Set before the query so that it survives when no row is found; a real row overwrites it.
    producto.ID = -1;
    auto found = context.dataset(datasets::spDatosProducto);
    found.param("ID", ID).open();
    if (!found.eof()) {
        producto.ID = found.as_integer("ProductoID");
        producto.Nombre = found.as_text("Descripcion");
        producto.Precio = found.as_double("Precio");
        // Not a column of the row: a found product is always given a quantity of 1.
        producto.Cantidad = 1;
    }
    return producto;
}

double PrecioProducto(CallContext& context, std::int32_t ProductoID) {
    auto precio = context.dataset(datasets::spPrecioProducto);
    precio.param("ProductoID", ProductoID).open();
    // An unknown product gives 0, the same as a product priced at 0. Callers that divide by the
    // price must test it first, as CuponManual does.
    return precio.as_double("Precio");
}

std::string NombreProducto(CallContext& context, std::int32_t ProductoID) {
    auto nombre = context.dataset(datasets::spNombreProducto);
    nombre.param("ProductoID", ProductoID).open();
    return nombre.as_text("Descripcion");
}

namespace {

constexpr int kIepsDecimals = 4;

// Both IEPS figures come from the same dataset and differ only in the column named by `field`.
// Sharing the rounding keeps them alike: 5.91234 becomes 5.9123.
double ieps_field(CallContext& context, std::int32_t ProductoID, std::string_view field) {
    auto ieps = context.dataset(datasets::spIEPS);
    ieps.param("ProductoID", ProductoID).open();
    return runtime::Redondea(kIepsDecimals, ieps.as_double(field));
}

}  // namespace

double IEPSProducto(CallContext& context, std::int32_t ProductoID) { return ieps_field(context, ProductoID, "IEPS"); }

double IEPSEstimuloProducto(CallContext& context, std::int32_t ProductoID) {
    return ieps_field(context, ProductoID, "IEPSEstimulo");
}

double IVAEstacion(CallContext& context, std::int32_t EstacionID) {
    auto iva = context.dataset(datasets::spIVAEstacion);
    iva.param("EstacionID", EstacionID).open();
    return iva.as_double("IVA");
}

FuelPrices PreciosCombustibles(CallContext& context) {
    auto precios = context.dataset(datasets::spPreciosCombustibles);
    // The dataset must outlive this call only: fuel_prices copies the three numbers out before it
    // is closed.
    return fuel_prices(precios.open());
}

// Kept apart from the query so that a caller holding the dataset already can read the prices
// without a second one.
FuelPrices fuel_prices(const data::Dataset& precios) {
    return {precios.as_double("Magna"), precios.as_double("Premium"), precios.as_double("Diesel")};
}

LoadTaxes ImpuestosCarga(CallContext& context, std::int32_t EstacionID, std::int32_t ProductoID) {
    auto impuestos = context.dataset(datasets::spImpuestosCarga);
    impuestos.param("ProductoID", ProductoID).param("EstacionID", EstacionID).open();
    // Only IEPS is rounded; IVA is passed on as read, as IVAEstacion does. Keep the rounding in
    // step with ieps_field, or the two ways to get IEPS would disagree.
    return {runtime::Redondea(kIepsDecimals, impuestos.as_double("IEPS")), impuestos.as_double("IVA")};
}

// Comes from the settings, so it needs no query and takes a const context.
std::int32_t GasolineroID(const CallContext& context) { return context.settings().GasolineroID; }

std::string GasolineroNombre(CallContext& context) {
    auto gasolinero = context.dataset(datasets::dbo_Gasolinero);
    gasolinero.open();
    // Reads the row the dataset is on after opening, so the dataset's order decides whose name is
    // given.
    return gasolinero.as_text("Nombre");
}

std::int32_t Clasificacion(const CallContext& context) { return context.settings().Clasificacion; }

bool DatosConfiguracion(const CallContext& context) { return context.settings().MonederoElectronico; }

// An OLE date counts days, with the time as a fraction: noon adds 0.5 to the day's number.
double Fecha(const CallContext& context) { return to_ole_date(context.now()); }

LibraryZelvantas::TRequestDatos RequestDatos(const CallContext& context) {
    const data::Settings& database = context.settings().Database;
    LibraryZelvantas::TRequestDatos datos;
    // The password stays on the server: callers get the rest of the connection string.
    datos.Servidor = fmt::format("{}?Server={};Database={};UserID={};Password=;", data::driver_name(database.driver),
                                 database.server, database.database, database.user);
    return datos;
}

}  // namespace zelvantas::operations::lookups
