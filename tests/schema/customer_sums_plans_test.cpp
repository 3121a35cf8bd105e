// Every authorisation reads its customer's credit inside its write transaction
// (CreditoDisponibleCliente), and the balance query the credit with its sums
// (ValidarTarSaldoEjercicio): the sums over the customer's rows are kept by the database in
// SaldoCliente, so both look up one kept row per customer, however many rows the customer has. On
// SQLite a sum past what the kept one answers for (and, for the balance query, a kept sum that
// comes to zero) is summed again from its index alone. These are the plans of both databases.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "schema_names.hpp"
#include "support/database_test.hpp"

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

    // The plan of a credit query for customer 7, one line per step.
    std::string plan(std::string_view query) {
        data::Connection c = connection();
        // PostgreSQL may read a few index entries through a bitmap of table pages instead, where
        // a test table has too few rows for the difference to count; without that choice the
        // plan shows which index answers.
        if (driver() == Driver::PostgreSQL)
            c.command(SchemaItem::from_text(ItemKind::Command, "", "SET enable_bitmapscan = off")).execute();
        const SchemaItem& credit = schema().dataset(query);
        data::Dataset rows = c.dataset(
            credit.framed(driver() == Driver::SQLite ? "EXPLAIN QUERY PLAN " : "EXPLAIN (COSTS OFF) ", ""));
        if (query == data::datasets::ValidarTarSaldoEjercicio) rows.param("ClienteIni", 7).param("ClienteFin", 7);
        else rows.param("ClienteID", 7);
        rows.open();
        std::string lines;
        for (; !rows.eof(); rows.next())
            lines += (driver() == Driver::SQLite ? rows.as_text("detail") : value_as_text(rows.value(0))) + "\n";
        return lines;
    }
};

TEST_P(CustomerSumsPlans, TheCreditQueriesLookUpTheKeptRowOfEachCustomer) {
    // Four hundred customers' rows, interleaved as days of loads leave them.
    run("INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) SELECT i, 'CLIENTE', 1000 FROM n");
    run("INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "SELECT i, 1 + i % 400, i % 2, 100 + i % 7 FROM n");
    run("INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "SELECT i, 1 + i % 400, i % 3, i % 5 FROM n");
    run("INSERT INTO Cupon (CuponID, ClienteID, Status, Importe) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "SELECT i, 1 + i % 400, 'A', 50 FROM n");
    if (driver() == Driver::PostgreSQL)
        for (const char* table : {"Cliente", "SaldoCliente", "Consumo", "Cupon", "Movimiento"})
            run(std::string("ANALYZE ") + table);

    for (const std::string_view query :
         {data::datasets::CreditoDisponibleCliente, data::datasets::ValidarTarSaldoEjercicio}) {
        SCOPED_TRACE(query);
        const std::string lines = plan(query);
        if (driver() == Driver::SQLite) {
            // The kept row by its key; the sums again from the rows only where a kept sum does not answer.
            for (const std::string_view expected :
                 {"SEARCH SaldoCliente USING INTEGER PRIMARY KEY (rowid=?)",
                  "USING COVERING INDEX Consumo_PendienteImporte (ClienteID=? AND Facturado=?)",
                  "USING INDEX Cupon_ClienteStatus (ClienteID=? AND Status=?)",
                  "USING COVERING INDEX Movimiento_ClienteSaldo (ClienteID=?)"})
                EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in:\n" << lines;
            for (const std::string_view scan : {"SCAN SaldoCliente", "SCAN Consumo", "SCAN Cupon", "SCAN Movimiento"})
                EXPECT_EQ(lines.find(scan), std::string::npos) << scan << " in:\n" << lines;
        } else {
            EXPECT_NE(lines.find("saldocliente_pkey on saldocliente"), std::string::npos) << lines;
            for (const std::string_view summed : {"consumo", "cupon", "movimiento"})
                EXPECT_EQ(lines.find(summed), std::string::npos) << summed << " in:\n" << lines;
        }
    }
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
