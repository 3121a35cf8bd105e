// Product, station and server lookups over HTTP through the generated proxy, on both databases.
#include "operations/lookups/lookups.hpp"

#include <gtest/gtest.h>

#include "support/test_pool.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::lookups {
namespace {

using testing::fixture_today;
namespace fixture = zelvantas::fixture;

// Adds nothing to OperationTest. Operations the service publishes are called through proxy(),
// while the lookups that other server code uses are called directly with a context on the same
// database, so their results are checked without the message layer between.
class Lookups : public testing::OperationTest {};

// A missing product is answered with an object that has ID -1, an empty name and zeros, not with
// an absent one, so callers must look at the ID. The price lookup gives 0 for the same keys, which
// cannot be told apart from a product priced at 0.
TEST_P(Lookups, ProductsByKey) {
    struct Case {
        std::int32_t id;
        std::int32_t expected_id;
        const char* nombre;
        double precio;
        double cantidad;
    };
    const Case cases[] = {
        {fixture::kMagna, fixture::kMagna, "MAGNA", fixture::kPrecioMagna, 1},
        {fixture::kAditivo, fixture::kAditivo, "ADITIVO", fixture::kPrecioAditivo, 1},
        {fixture::kProductoInexistente, -1, "", 0, 0},
        {-1, -1, "", 0, 0},
    };
    for (const Case& c : cases) {
        const auto producto = proxy().DatosProducto(c.id);
        // Stops the test here, because the lines below dereference the answer.
        ASSERT_TRUE(producto.has_value()) << c.id;
        EXPECT_EQ(producto->ID, c.expected_id) << c.id;
        EXPECT_EQ(producto->Nombre, c.nombre) << c.id;
        EXPECT_DOUBLE_EQ(producto->Precio, c.precio) << c.id;
        EXPECT_EQ(producto->Cantidad, c.cantidad) << c.id;
        // The short lookup must agree with the full one for each key, the missing ones included.
        EXPECT_DOUBLE_EQ(proxy().PrecioProducto(c.id), c.precio) << c.id;
    }
}

// An unknown station answers 0, the same as a rate of zero would, and not an error.
TEST_P(Lookups, StationVat) {
    const std::pair<std::int32_t, double> cases[] = {
        {fixture::kEstacionIVA16, 16}, {fixture::kEstacionIVA8, 8}, {fixture::kEstacionIVA11, 11},
        {fixture::kEstacionInexistente, 0}, {0, 0}};
    for (const auto& [estacion, iva] : cases) EXPECT_EQ(proxy().IVAEstacion(estacion), iva) << estacion;
}

TEST_P(Lookups, ServerSettingsAndOwnerName) {
    EXPECT_EQ(proxy().GasolineroID(), fixture::kGasolineroID);
    EXPECT_EQ(proxy().GasolineroNombre(), fixture::kGasolineroNombre);  // the lowest key's row
    EXPECT_EQ(proxy().Clasificacion(), 7);
    EXPECT_FALSE(proxy().DatosConfiguracion());
    // Exact equality of two doubles works because the server's clock is fixed. As an OLE date,
    // 2026-06-15 10:30 is 46188.4375: whole days since 1899-12-30 plus the fraction of the day.
    EXPECT_EQ(proxy().Fecha(), to_ole_date(fixture_today()));
}

// IEPSProducto rounds to four decimals, 0.123456 becoming 0.1235, so a tax computed from it
// differs from one computed from the stored column. Missing products give 0 or an empty name.
TEST_P(Lookups, InternalProductLookupsRoundTheIeps) {
    runtime::CallContext call = context();
    EXPECT_EQ(IEPSProducto(call, fixture::kProductoIEPS), 0.1235);  // stored 0.123456
    EXPECT_EQ(IEPSProducto(call, fixture::kMagna), 0.45);
    EXPECT_EQ(IEPSEstimuloProducto(call, fixture::kDiesel), 0.025);
    EXPECT_EQ(IEPSProducto(call, fixture::kProductoInexistente), 0);
    EXPECT_EQ(NombreProducto(call, fixture::kPremium), "PREMIUM");
    EXPECT_EQ(NombreProducto(call, fixture::kProductoInexistente), "");
}

// The lookups read together give what each gives alone; a missing key reads as 0.
TEST_P(Lookups, FuelPricesAndLoadTaxesInOneStatement) {
    runtime::CallContext call = context();
    const FuelPrices prices = PreciosCombustibles(call);
    EXPECT_EQ(prices.Magna, fixture::kPrecioMagna);
    EXPECT_EQ(prices.Premium, fixture::kPrecioPremium);
    EXPECT_EQ(prices.Diesel, fixture::kPrecioDiesel);

    struct Case {
        std::int32_t estacion, producto;
        double ieps, iva;
    };
    // The two taxes are found independently: an unknown station loses only the VAT and an unknown
    // product only the IEPS. A query that needed both rows to exist would give zeros in the third
    // and fourth cases.
    const Case cases[] = {
        {fixture::kEstacionIVA16, fixture::kProductoIEPS, 0.1235, 16},  // the IEPS rounded
        {fixture::kEstacionIVA8, fixture::kMagna, 0.45, 8},
        {fixture::kEstacionInexistente, fixture::kMagna, 0.45, 0},
        {fixture::kEstacionIVA11, fixture::kProductoInexistente, 0, 11},
        {fixture::kEstacionInexistente, fixture::kProductoInexistente, 0, 0},
    };
    for (const Case& c : cases) {
        const LoadTaxes taxes = ImpuestosCarga(call, c.estacion, c.producto);
        // Compared without a tolerance, so the combined read must apply the same rounding as the
        // single lookup.
        EXPECT_EQ(taxes.IEPS, c.ieps) << c.estacion << " " << c.producto;
        EXPECT_EQ(taxes.IVA, c.iva) << c.estacion << " " << c.producto;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, Lookups, testing::kBothDrivers, testing::driver_case_name);

// Drops the base class's options instead of extending them, so the server starts on a database
// without the fixture's rows.
class EmptyDatabase : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override { return {}; }
};

// With no owner row to read, the answer is an empty name and not an error.
TEST_P(EmptyDatabase, OwnerNameIsEmptyWithoutRows) { EXPECT_EQ(proxy().GasolineroNombre(), ""); }

INSTANTIATE_TEST_SUITE_P(Drivers, EmptyDatabase, testing::kBothDrivers, testing::driver_case_name);

// A plain TEST without a driver parameter: the answer is built from the settings alone, so no
// database has to be available. The settings hold a password precisely to show that it is left
// out.
TEST(RequestDatos, NeverCarriesThePassword) {
    auto environment = std::make_shared<runtime::ServerEnvironment>();
    data::Settings& database = environment->module.Database;
    database.driver = data::Driver::PostgreSQL;
    database.server = "db.local:5433";
    database.database = "Zelvantas";
    database.user = "sa";
    database.password = "s3cr3t";
    // The pool opens no connection until one is asked for: this call needs none.
    const runtime::CallContext call(environment, testing::make_test_pool(database, data::embedded_schema()),
                                    remoting::Guid::generate());
    const auto datos = RequestDatos(call);
    // The Password key stays in the text with nothing after it, and the port stays part of Server.
    EXPECT_EQ(datos.Servidor, "PostgreSQL?Server=db.local:5433;Database=Zelvantas;UserID=sa;Password=;");
    EXPECT_EQ(datos.Password, "");
}

}  // namespace
}  // namespace zelvantas::operations::lookups
