// The fleet fixture: the same rows on both drivers, the names of tests/support/fleet_fixture.hpp
// pointing at the rows they describe, and the cards added for load tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "support/database_test.hpp"

namespace zelvantas {
namespace {

using data::ItemKind;
using data::SchemaItem;

// Tables whose rows must match between the drivers. Each must hold at least one row, and a table
// left out of this list is not compared.
const char* const kSeededTables[] = {
    "Folio", "Gasolinero", "Estacion", "Producto", "FormaCompra", "TipoReferencia", "Cliente", "Vehiculo",
    "VehiculoProducto", "Referencia", "Consumo", "ConsumoImagen", "Autorizacion", "LoteCupon", "Cupon",
    "Movimiento", "SaldoDocumento", "Recibo", "Usuario", "Opcion", "Acceso", "GrupoUsuario", "GrupoAcceso",
};

// Every row of a table as text, numbers and dates written alike whatever the driver gave, sorted.
std::vector<std::string> rows_of(data::Connection& c, const std::string& table) {
    // The table name is joined into the SQL because a bound parameter can stand for a value but
    // not for a table.
    data::Dataset d = c.dataset(SchemaItem::from_text(ItemKind::Dataset, table, "SELECT * FROM " + table));
    std::vector<std::string> rows;
    for (d.open(); !d.eof(); d.next()) {
        std::string row;
        for (const data::Column& column : d.columns()) {
            char number[64];
            switch (column.type) {
                case data::FieldType::Text:
                case data::FieldType::Blob:
                    row += d.as_text(column.name);
                    break;
                // Dates are written from their numeric value to eight decimals, so the text layout
                // a driver uses for them does not matter.
                case data::FieldType::DateTime:
                    std::snprintf(number, sizeof number, "%.8f", d.as_date_time(column.name));
                    row += number;
                    break;
                default:
                    // Ten significant digits hide how a driver holds a number: 1500 and 1500.0000
                    // both become "1500". Numbers that differ only past the tenth digit would also
                    // look equal.
                    std::snprintf(number, sizeof number, "%.10g", d.as_double(column.name));
                    row += number;
            }
            // The separator keeps neighbouring columns apart: without it, 1 and 23 would read the
            // same as 12 and 3.
            row += "|";
        }
        rows.push_back(row);
    }
    // The query has no ORDER BY, so either database may return its rows in any order. Sorting the
    // finished text lets the caller compare the two lists index by index.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Loads the fixture into a database of its own and returns the rows of the seeded tables, each
// prefixed with its table's name so that a mismatch shows where it is. An empty result means that
// the driver's database is not available. The connection and the pool are declared after the
// database, so they are destroyed before it.
std::vector<std::string> fixture_rows(data::Driver driver) {
    testing::TestDatabase database(driver);
    if (!database.available()) return {};
    testing::load_fleet_fixture(database.settings());
    auto pool = data::make_pool(database.settings(), data::embedded_schema());
    data::Connection c = pool->acquire();
    std::vector<std::string> all;
    for (const char* table : kSeededTables) {
        const std::vector<std::string> rows = rows_of(c, table);
        // A table empty on both drivers would compare as equal, so emptiness is a failure by
        // itself. The check does not stop the loop, and the other tables are still read.
        EXPECT_FALSE(rows.empty()) << table;
        for (const std::string& row : rows) all.push_back(std::string(table) + ": " + row);
    }
    return all;
}

TEST(FleetFixture, SameRowsOnBothDrivers) {
    const std::vector<std::string> sqlite = fixture_rows(data::Driver::SQLite);
    const std::vector<std::string> postgresql = fixture_rows(data::Driver::PostgreSQL);
    if (postgresql.empty()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    // This must stop the test when the sizes differ, because the loop below indexes both lists by
    // the size of the first.
    ASSERT_EQ(sqlite.size(), postgresql.size());
    for (std::size_t i = 0; i < sqlite.size(); ++i) EXPECT_EQ(sqlite[i], postgresql[i]);
}

class FleetFixtureRows : public testing::FleetDatabaseTest {
protected:
    // The first value of a one-value query, as text.
    std::string value(const std::string& sql, const std::string& parameter = "", const std::string& argument = "") {
        data::Connection c = connection();
        data::Dataset d = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql));
        // An empty parameter name means that the query takes none, and nothing is bound.
        if (!parameter.empty()) d.param(parameter, argument);
        d.open();
        // Lets a test tell a query without rows from one whose value is an empty text.
        if (d.eof()) return "<none>";
        return d.as_text(d.columns().at(0).name);
    }
    // Reads the first row without testing that there is one, so the query must return a row, as an
    // aggregate without GROUP BY does. Where several rows come back, its ORDER BY decides which
    // one counts.
    double number(const std::string& sql) {
        data::Connection c = connection();
        data::Dataset d = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql));
        d.open();
        return d.as_double(d.columns().at(0).name);
    }
};

TEST_P(FleetFixtureRows, NamesPointAtTheirRows) {
    using namespace fixture;
    const std::string reference_vehicle =
        "SELECT VehiculoID FROM Referencia WHERE Referencia = :Referencia";
    EXPECT_EQ(value(reference_vehicle, "Referencia", kReferenciaActiva), std::to_string(kVehiculoActivo));
    EXPECT_EQ(value(reference_vehicle, "Referencia", referencia_de(kVehiculoConLimites)), std::to_string(kVehiculoConLimites));
    EXPECT_EQ(value(reference_vehicle, "Referencia", kReferenciaSinCredito), std::to_string(kVehiculoSinCredito));
    EXPECT_EQ(value(reference_vehicle, "Referencia", kReferenciaInexistente), "<none>");
    EXPECT_EQ(value("SELECT CuponID FROM Cupon WHERE Barras = :Barras", "Barras", barras_de(kCuponReservado)),
              std::to_string(kCuponReservado));
    EXPECT_EQ(value("SELECT Nombre FROM Gasolinero ORDER BY GasolineroID"), kGasolineroNombre);
    // Stored to 4 decimals: the lookup that rounds IEPS gets 0.1235 from 0.123456 either way.
    EXPECT_EQ(number("SELECT IEPS FROM Producto WHERE ProductoID = 2"), 0.1235);
    EXPECT_EQ(number("SELECT Precio FROM Producto WHERE ProductoID = 1"), kPrecioMagna);
    EXPECT_EQ(number("SELECT IVA FROM Estacion WHERE EstacionID = 2"), 8.0);
    // The last odometer reading depends on which date orders the loads: here the server's date
    // over all products, below the load's own date over products under 4. Each has its own
    // expected constant.
    EXPECT_EQ(number("SELECT Kilometraje FROM Consumo WHERE VehiculoID = 1001 ORDER BY FechaServidor DESC"),
              kKilometrajeUltimoServidor);
    EXPECT_EQ(number("SELECT Kilometraje FROM Consumo WHERE VehiculoID = 1001 AND ProductoID < 4 ORDER BY FechaCarga DESC"),
              kKilometrajeUltimaCarga);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Usuario WHERE Tarjeta <> ''"), 2);
    // Text keys ignore letter case on both drivers.
    EXPECT_EQ(value(reference_vehicle, "Referencia", "tag-1001"), std::to_string(kVehiculoActivo));
    // The key counters start above the fixture's keys.
    EXPECT_EQ(number("SELECT MIN(Folio) FROM Folio"), kPrimerFolio);
    // The lowest counter equals kPrimerFolio, so being above the highest key here means that no
    // counter can hand out a key the fixture already uses.
    EXPECT_GT(kPrimerFolio, number("SELECT MAX(ConsumoID) FROM Consumo"));
    EXPECT_GT(kPrimerFolio, number("SELECT MAX(CuponID) FROM Cupon"));
}

// The customer credit as the card operations compute it, with the rounding rule for sums.
TEST_P(FleetFixtureRows, CustomerCreditFollowsFromTheRows) {
    // The expected sum is 3058. Billed rows, and rows whose Facturado is NULL, fail the condition
    // and stay out of it.
    const double pending = number(
        "SELECT COALESCE(ROUND(SUM(Importe), 4), 0) FROM Consumo WHERE ClienteID = 100 AND Facturado = 0");
    EXPECT_EQ(pending, 860 + 693 + 1140 + 150 + 215);
    EXPECT_EQ(number("SELECT COALESCE(ROUND(SUM(Importe), 4), 0) FROM Cupon WHERE ClienteID = 100 AND Status = 'A'"),
              100 + 100 + 200 + 100 + 50);
    EXPECT_EQ(number("SELECT COALESCE(ROUND(SUM(Cargo - Abono), 4), 0) FROM Movimiento WHERE ClienteID = 107"), 1500);
}

// Three cards numbered from 200000 take vehicles 200000 to 200002, so the last one, at index 2,
// shows both the numbering and the reference that ends in the vehicle's number.
TEST_P(FleetFixtureRows, GeneratedCardsAreActiveAndFoundByReference) {
    const auto cards = testing::add_fleet_cards(settings(), 3, 200000);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[2].VehiculoID, 200002);
    EXPECT_EQ(cards[2].Referencia, "0001900000200002");
    for (const auto& card : cards) {
        EXPECT_EQ(value("SELECT v.Estatus FROM Referencia r JOIN Vehiculo v ON v.VehiculoID = r.VehiculoID "
                        "JOIN Cliente c ON c.ClienteID = v.ClienteID WHERE r.Referencia = :Referencia AND c.Estatus = 'A'",
                        "Referencia", card.Referencia),
                  "A");
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM Vehiculo WHERE VehiculoID >= 200000"), 3);
}

// Runs the TEST_P cases once per driver. SameRowsOnBothDrivers is a plain TEST because it opens
// both databases itself.
INSTANTIATE_TEST_SUITE_P(Drivers, FleetFixtureRows, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas
