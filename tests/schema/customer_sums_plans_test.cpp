// Every authorisation sums its customer's unbilled consumptions and movements inside its write
// transaction (ValidarTarSaldoEjercicio). Each sum must read its index alone: through an index
// without the summed columns it reads a table page per row, and a customer's unbilled rows grow
// all month. These are the plans of both databases, on a database that an earlier build made with
// the narrower indexes and that the start brought up to date.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "schema_names.hpp"
#include "support/database_test.hpp"
#include "support/eventually.hpp"

namespace zelvantas {
namespace {

using data::Driver;
using data::ItemKind;
using data::SchemaItem;

class CustomerSumsPlans : public testing::DatabaseTest {
protected:
    void run(const std::string& sql) {
        connection().command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute();
    }

    bool all_pages_visible(const std::string& table) {
        data::Dataset pages = connection().dataset(SchemaItem::from_text(
            ItemKind::Dataset, "",
            "SELECT CASE WHEN relallvisible >= relpages THEN 1 ELSE 0 END AS Visible FROM pg_class "
            "WHERE relname = lower(:Tabla)"));
        return pages.param("Tabla", table).open().as_integer("Visible") == 1;
    }

    // The plan of the authorisation's credit query for one customer, one line per step.
    std::string plan() {
        data::Connection c = connection();
        // PostgreSQL may read a few index entries through a bitmap of table pages instead, where
        // a test table has too few rows for the difference to count; without that choice the
        // plan shows whether the index alone answers the sum.
        if (driver() == Driver::PostgreSQL)
            c.command(SchemaItem::from_text(ItemKind::Command, "", "SET enable_bitmapscan = off")).execute();
        const SchemaItem& credit = schema().dataset(data::datasets::ValidarTarSaldoEjercicio);
        data::Dataset rows = c.dataset(
            credit.framed(driver() == Driver::SQLite ? "EXPLAIN QUERY PLAN " : "EXPLAIN (COSTS OFF) ", ""));
        rows.param("ClienteIni", 7).param("ClienteFin", 7).open();
        std::string lines;
        for (; !rows.eof(); rows.next())
            lines += (driver() == Driver::SQLite ? rows.as_text("detail") : value_as_text(rows.value(0))) + "\n";
        return lines;
    }
};

TEST_P(CustomerSumsPlans, UnbilledConsumptionsAndMovementsAreSummedFromTheirIndexAlone) {
    // The database as an earlier build left it: the narrower indexes, one upgrade step behind.
    run("CREATE INDEX IF NOT EXISTS Consumo_Pendiente ON Consumo (ClienteID, Facturado)");
    run("CREATE INDEX IF NOT EXISTS Movimiento_Cliente ON Movimiento (ClienteID)");
    run("UPDATE SchemaVersion SET Version = 2");
    // Four hundred customers' rows, interleaved as days of loads leave them: one customer's rows are
    // a small part of each table, as on a server with many customers.
    run("INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) SELECT i, 'CLIENTE', 1000 FROM n");
    run("INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "SELECT i, 1 + i % 400, i % 2, 100 + i % 7 FROM n");
    run("INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "SELECT i, 1 + i % 400, i % 3, i % 5 FROM n");
    data::make_pool(settings(), schema())->acquire().create_missing_tables();  // the next start
    if (driver() == Driver::PostgreSQL) {
        // The statistics and the visibility map that autovacuum would have made by now. A page is
        // marked all-visible only once no open transaction of the cluster (other tests') may still
        // see its rows as not yet there: vacuumed again until every page is.
        for (const char* table : {"Consumo", "Movimiento"})
            ASSERT_TRUE(testing::eventually([&] {
                run(std::string("VACUUM ANALYZE ") + table);
                return all_pages_visible(table);
            })) << table;
    }

    const std::string lines = plan();
    const struct {
        std::string_view sqlite;
        std::string_view postgresql;
    } sums[] = {
        {"USING COVERING INDEX Consumo_PendienteImporte (ClienteID=? AND Facturado=?)",
         "Index Only Scan using consumo_pendienteimporte on consumo"},
        {"USING COVERING INDEX Movimiento_ClienteSaldo (ClienteID=?)",
         "Index Only Scan using movimiento_clientesaldo on movimiento"},
    };
    for (const auto& sum : sums) {
        const std::string_view expected = driver() == Driver::SQLite ? sum.sqlite : sum.postgresql;
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in:\n" << lines;
    }
    for (const std::string_view old : {"Consumo_Pendiente ", "consumo_pendiente ", "Movimiento_Cliente ", "movimiento_cliente "})
        EXPECT_EQ(lines.find(old), std::string::npos) << old << " in:\n" << lines;
}

// On PostgreSQL a page of new rows answers from the index alone only once a vacuum marked it:
// the summed tables are vacuumed after 1,000 inserts, not after a fifth of their size.
TEST_P(CustomerSumsPlans, NewRowsOfTheSummedTablesAreVacuumedAfterAThousandInserts) {
    if (driver() != Driver::PostgreSQL) GTEST_SKIP() << "SQLite's covering indexes hold the summed columns";
    data::Connection c = connection();
    for (const char* table : {"Consumo", "Movimiento"}) {
        data::Dataset options = c.dataset(SchemaItem::from_text(
            ItemKind::Dataset, "",
            "SELECT array_to_string(reloptions, ',') AS Opciones FROM pg_class WHERE relname = lower(:Tabla)"));
        EXPECT_EQ(options.param("Tabla", table).open().as_text("Opciones"),
                  "autovacuum_vacuum_insert_threshold=1000,autovacuum_vacuum_insert_scale_factor=0")
            << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CustomerSumsPlans, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas
