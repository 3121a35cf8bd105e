// The sums of a customer's rows that its available credit reads (ValidarTarSaldoEjercicio) are
// kept by the database in SaldoCliente, moved by triggers on Consumo, Cupon and Movimiento. After
// every kind of write, by the server's statements and by callers' SQL text, the credit query must
// give exactly what summing the rows gives: the same columns with values of the same types,
// doubles bit for bit and, on PostgreSQL, numbers with the same digits. The authorisation's query
// of the credit alone (CreditoDisponibleCliente) must give the same credit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/schema.hpp"
#include "schema_names.hpp"
#include "support/database_test.hpp"
#include "support/error_text.hpp"
#include "support/eventually.hpp"
#include "support/test_pool.hpp"

namespace zelvantas {
namespace {

using data::Driver;
using data::ItemKind;
using data::SchemaItem;
using namespace std::chrono_literals;

// The credit query as it read the sums from the rows themselves, each time.
constexpr const char* kSummedFromTheRowsSqlite = R"(
SELECT ClienteID, Nombre, Limite, ConsumosPendientes, CuponesPendientes, Movimientos,
       ROUND(CAST(Limite - ConsumosPendientes - Movimientos - CuponesPendientes AS NUMERIC), 4) AS Saldo
FROM (SELECT Cliente.ClienteID, Cliente.Nombre, COALESCE(Cliente.LimiteCredito, 0) AS Limite,
             COALESCE((SELECT ROUND(SUM(Importe), 4) FROM Consumo
                       WHERE Consumo.ClienteID = Cliente.ClienteID AND Consumo.Facturado = 0), 0) AS ConsumosPendientes,
             COALESCE((SELECT ROUND(SUM(Importe), 4) FROM Cupon
                       WHERE Cupon.ClienteID = Cliente.ClienteID AND Cupon.Status = 'A'), 0) AS CuponesPendientes,
             COALESCE((SELECT ROUND(SUM(Cargo - Abono), 4) FROM Movimiento
                       WHERE Movimiento.ClienteID = Cliente.ClienteID), 0) AS Movimientos
      FROM Cliente
      WHERE Cliente.ClienteID BETWEEN :ClienteIni AND :ClienteFin
      LIMIT -1 OFFSET 0) AS Credito
ORDER BY ClienteID)";

constexpr const char* kSummedFromTheRowsPostgresql = R"(
SELECT Cliente.ClienteID, Cliente.Nombre, COALESCE(Cliente.LimiteCredito, 0) AS Limite,
       COALESCE(Consumos.Importe, 0) AS ConsumosPendientes, COALESCE(Cupones.Importe, 0) AS CuponesPendientes,
       COALESCE(Movimientos.Saldo, 0) AS Movimientos,
       ROUND(CAST(COALESCE(Cliente.LimiteCredito, 0) - COALESCE(Consumos.Importe, 0) - COALESCE(Movimientos.Saldo, 0)
                  - COALESCE(Cupones.Importe, 0) AS NUMERIC), 4) AS Saldo
FROM Cliente
LEFT JOIN (SELECT ClienteID, ROUND(SUM(Importe), 4) AS Importe FROM Consumo
           WHERE Facturado = 0 AND ClienteID BETWEEN :ClienteIni AND :ClienteFin GROUP BY ClienteID) Consumos
       ON Consumos.ClienteID = Cliente.ClienteID
LEFT JOIN (SELECT ClienteID, ROUND(SUM(Importe), 4) AS Importe FROM Cupon
           WHERE Status = 'A' AND ClienteID BETWEEN :ClienteIni AND :ClienteFin GROUP BY ClienteID) Cupones
       ON Cupones.ClienteID = Cliente.ClienteID
LEFT JOIN (SELECT ClienteID, ROUND(SUM(Cargo - Abono), 4) AS Saldo FROM Movimiento
           WHERE ClienteID BETWEEN :ClienteIni AND :ClienteFin GROUP BY ClienteID) Movimientos
       ON Movimientos.ClienteID = Cliente.ClienteID
WHERE Cliente.ClienteID BETWEEN :ClienteIni AND :ClienteFin
ORDER BY Cliente.ClienteID)";

// A value as the caller receives it: its type, and a double by its bits (minus zero is not zero).
std::string exactly(const data::Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return "null";
    if (const auto* d = std::get_if<double>(&value)) return "double " + std::to_string(std::bit_cast<std::uint64_t>(*d));
    if (const auto* i = std::get_if<std::int64_t>(&value)) return "integer " + std::to_string(*i);
    return "text " + data::value_as_text(value);
}

class CustomerBalance : public testing::DatabaseTest {
protected:
    void SetUp() override {
        testing::DatabaseTest::SetUp();
        if (IsSkipped()) return;
        run("INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) VALUES (1, 'UNO', 1000), (2, 'DOS', 0), "
            "(3, 'TRES', 500.5), (4, 'SIN FILAS', NULL)");
    }

    void run(const std::string& sql) {
        connection().command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute();
    }
    void run_as_caller(const std::string& sql) {
        data::Connection c = connection();
        data::generic::SQLExecuteCommand(c, sql, {false, 60s});
    }

    // Every row of the query for customers 0 to 100, a line per row: the columns' names and types,
    // then each value exactly.
    std::vector<std::string> rows_of(const SchemaItem& query) {
        data::Connection c = connection();
        data::Dataset rows = c.dataset(query);
        rows.param("ClienteIni", 0).param("ClienteFin", 100).open();
        std::vector<std::string> lines;
        for (; !rows.eof(); rows.next()) {
            std::string line;
            for (std::size_t i = 0; i < rows.columns().size(); ++i)
                line += rows.columns()[i].name + "(" + std::to_string(int(rows.columns()[i].type)) +
                        ")=" + exactly(rows.value(i)) + " ";
            lines.push_back(line);
        }
        return lines;
    }

    // A customer's credit (Saldo, the last column) exactly, "none" without a row, also as text on
    // PostgreSQL.
    std::string credit_of(const data::Dataset& rows) {
        if (rows.eof()) return "none";
        const data::Value& saldo = rows.value(rows.columns().size() - 1);
        return exactly(saldo) + (driver() == Driver::PostgreSQL ? " " + data::value_as_text(saldo) : "");
    }

    // The credit query as the server runs it and summed from the rows, each as it comes and, on
    // PostgreSQL, with its numbers as text; and the authorisation's credit alone, as the summed rows
    // give it.
    void expect_kept_sums_equal_the_rows(const std::string& after) {
        const SchemaItem& kept = schema().dataset(data::datasets::ValidarTarSaldoEjercicio);
        const SchemaItem summed = SchemaItem::from_text(
            ItemKind::Dataset, "", driver() == Driver::SQLite ? kSummedFromTheRowsSqlite : kSummedFromTheRowsPostgresql);
        EXPECT_EQ(rows_of(kept), rows_of(summed)) << "after " << after;
        // Each customer's, and one's that does not exist.
        data::Connection c = connection();
        for (const int cliente : {1, 2, 3, 4, 5, 7, 99}) {
            data::Dataset from_rows = c.dataset(summed);
            from_rows.param("ClienteIni", cliente).param("ClienteFin", cliente).open();
            data::Dataset alone = c.dataset(schema().dataset(data::datasets::CreditoDisponibleCliente));
            alone.param("ClienteID", cliente).open();
            EXPECT_EQ(credit_of(alone), credit_of(from_rows)) << "customer " << cliente << " after " << after;
        }
        if (driver() == Driver::PostgreSQL) {
            constexpr const char* kAsText =
                "SELECT ClienteID, CAST(Limite AS TEXT) AS Limite, CAST(ConsumosPendientes AS TEXT) AS C, "
                "CAST(CuponesPendientes AS TEXT) AS Cu, CAST(Movimientos AS TEXT) AS M, CAST(Saldo AS TEXT) AS S FROM (";
            EXPECT_EQ(rows_of(kept.framed(kAsText, ") AS Credito")), rows_of(summed.framed(kAsText, ") AS Credito")))
                << "after " << after;
        }
    }
};

TEST_P(CustomerBalance, EveryWriteKeepsTheSumsOfTheRowsExactly) {
    // Each case writes on what the cases before it left.
    const struct {
        const char* what;
        std::vector<std::string> statements;
        bool by_caller = false;
    } cases[] = {
        {"unbilled, billed and NULL consumptions, amounts of more than 4 decimals, rows of no customer",
         {"INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (1, 1, 0, 100.5), (2, 1, 1, 50), "
          "(3, 1, NULL, 20), (4, 1, 0, NULL), (5, 2, 0, 0.123456), (6, NULL, 0, 10), (7, 2, 0, 1.00005)"}},
        {"active coupons in either letter case, other and NULL statuses, NULL amounts",
         {"INSERT INTO Cupon (CuponID, ClienteID, Status, Importe) VALUES (1, 1, 'A', 10.25), (2, 1, 'a', 5), "
          "(3, 1, 'C', 7), (4, 1, NULL, 3), (5, 2, 'A', NULL)"}},
        {"movements that come to a trace below zero as doubles, and a NULL charge",
         {"INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) VALUES (1, 1, 0.3, 0), (2, 1, 0, 0.1), "
          "(3, 1, 0, 0.2), (4, 1, NULL, 5), (5, 2, 1000, 250.75)"}},
        {"a customer of no credit, its limit minus zero, whose movements come to a trace below zero",
         {"INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) VALUES (7, 'CERO', -0.0)",
          "INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) VALUES (20, 7, 0.3, 0), (21, 7, 0, 0.1), "
          "(22, 7, 0, 0.2)"}},
        {"amounts whose REAL sum strays a ten-thousandth from the exact one, and large ones that do not",
         {"INSERT INTO Cupon (CuponID, ClienteID, Status, Importe) "
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
          "SELECT 100 + i, 3, 'A', 555555555.5555 + i * 1.0007 FROM n",
          "INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (10, 2, 0, 123456789012.3456), "
          "(11, 2, 0, 0.0001), (12, 1, 0, 9876543210.1234)",
          "INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) VALUES (10, 2, 98765432101.2345, 0.0003)"}},
        {"0.1 a thousand times to a customer without rows until then",
         {"INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) "
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
          "SELECT 1000 + i, 3, 0, 0.1 FROM n"}},
        {"the thousand billed at once", {"UPDATE Consumo SET Facturado = 1 WHERE ClienteID = 3"}},
        {"amounts changed, one rounded again",
         {"UPDATE Consumo SET Importe = 99.99999 WHERE ConsumoID = 1", "UPDATE Cupon SET Importe = 0 WHERE CuponID = 1",
          "UPDATE Movimiento SET Abono = 0.3 WHERE MovimientoID = 1"}},
        {"flags and statuses changed",
         {"UPDATE Consumo SET Facturado = 0 WHERE ConsumoID IN (2, 3)", "UPDATE Cupon SET Status = 'C' WHERE CuponID = 2",
          "UPDATE Cupon SET Status = 'A' WHERE CuponID = 4", "UPDATE Consumo SET Facturado = NULL WHERE ConsumoID = 7"}},
        {"rows moved between customers, to a customer not made yet and from no customer",
         {"UPDATE Consumo SET ClienteID = 2 WHERE ConsumoID = 1", "UPDATE Consumo SET ClienteID = 1 WHERE ClienteID IS NULL",
          "UPDATE Movimiento SET ClienteID = 2 WHERE MovimientoID = 4", "UPDATE Cupon SET ClienteID = 99 WHERE CuponID = 4"}},
        {"the customer made after its rows", {"INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) VALUES (99, 'NUEVO', 10)"}},
        {"a customer given another key, whose rows stay under the old one, and one deleted and made again",
         {"UPDATE Cliente SET ClienteID = 5 WHERE ClienteID = 4", "UPDATE Cliente SET ClienteID = 4 WHERE ClienteID = 7",
          "DELETE FROM Cliente WHERE ClienteID = 2",
          "INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) VALUES (2, 'DOS OTRA VEZ', 20)"}},
        {"rows deleted",
         {"DELETE FROM Consumo WHERE ConsumoID IN (1, 5)", "DELETE FROM Movimiento WHERE MovimientoID = 5",
          "DELETE FROM Cupon WHERE ClienteID = 99"}},
        {"a caller's SQL text",
         {"INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (3000, 2, 0, 12.34567)",
          "UPDATE Cupon SET Status = 'A' WHERE CuponID = 3", "DELETE FROM Movimiento WHERE MovimientoID = 2",
          "UPDATE Consumo SET ClienteID = 1, Importe = 7.5 WHERE ConsumoID = 3000"},
         true},
        {"every row billed, cancelled or taken away",
         {"UPDATE Consumo SET Facturado = 1", "UPDATE Cupon SET Status = 'X'", "DELETE FROM Movimiento"}},
    };
    for (const auto& c : cases) {
        for (const std::string& sql : c.statements) c.by_caller ? run_as_caller(sql) : run(sql);
        expect_kept_sums_equal_the_rows(c.what);
    }
}

// Reports and callers' SQL text read the kept sums; only the triggers write them. The refusal is
// the database's: SQLite's authorizer, PostgreSQL's rights of the callers' role.
TEST_P(CustomerBalance, ACallerCannotWriteTheKeptSums) {
    run("INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (1, 1, 0, 100)");
    const bool sqlite = driver() == Driver::SQLite;
    std::vector<std::string> statements = {"INSERT INTO SaldoCliente (ClienteID) VALUES (2)",
                                           "UPDATE SaldoCliente SET Consumos = 0",
                                           "DELETE FROM SaldoCliente",
                                           "DROP TABLE SaldoCliente"};
    if (sqlite) {
        statements.push_back("ALTER TABLE SaldoCliente RENAME TO Otra");
        statements.push_back("DROP TRIGGER \"SaldoCliente Consumo insert\"");
        statements.push_back("CREATE TRIGGER \"SaldoCliente Otro\" AFTER INSERT ON Cupon BEGIN SELECT 1; END");
        statements.push_back("CREATE TRIGGER Vacia BEFORE UPDATE ON SaldoCliente BEGIN SELECT RAISE(IGNORE); END");
    } else {
        statements.push_back("SELECT SaldoCliente_suma(ARRAY[ROW(1, 5, 1, 5, 0, 0, 0, 0, 0, 0)::SaldoCliente])");
    }
    for (const std::string& sql : statements)
        EXPECT_THAT(testing::failure([&] { run_as_caller(sql); }),
                    ::testing::AnyOf(::testing::HasSubstr(sqlite ? "not authorized" : "permission denied"),
                                     ::testing::HasSubstr("must be owner")))
            << sql;

    data::Connection c = connection();
    EXPECT_EQ(testing::failure([&] { data::generic::SQLGetData(c, "SELECT * FROM SaldoCliente", -1, {true, 60s}); }),
              "no error");
    expect_kept_sums_equal_the_rows("the refused statements");
}

// Transactions that record the first consumptions of a ClienteID at once all make its kept row:
// none fails, and the row holds them all. A customer has its row from the start, so the ClienteID
// is made a customer only afterwards.
TEST_P(CustomerBalance, FirstConsumptionsOfANewCustomerAtOnce) {
    if (driver() != Driver::PostgreSQL) GTEST_SKIP() << "SQLite has one writer at a time";
    constexpr int kWriters = 8;
    std::latch start(kWriters);
    std::vector<std::string> failures(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            failures[i] = testing::failure([&] {
                data::Connection c = connection();
                data::Transaction t(c);
                start.arrive_and_wait();
                c.command(SchemaItem::from_text(ItemKind::Command, "",
                                                "INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (" +
                                                    std::to_string(100 + i) + ", 50, 0, 1.25)"))
                    .execute();
                t.commit();
            });
        });
    for (std::thread& writer : writers) writer.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "no error");
    run("INSERT INTO Cliente (ClienteID, Nombre, LimiteCredito) VALUES (50, 'NUEVO', 100)");
    expect_kept_sums_equal_the_rows("the writers at once");
}

// On PostgreSQL every customer has its kept row before anything moves its sums, so that a
// transaction can lock it ahead of its writes: made with the customer or with its new key, and
// given by the start to a customer that has none (here customer 3's, taken away as by a database
// made before). The rows are empty: the customers' credit stays that of their rows.
TEST_P(CustomerBalance, EveryCustomerHasAKeptRowOnPostgreSQL) {
    if (driver() != Driver::PostgreSQL) GTEST_SKIP() << "SQLite's writer holds the whole database, not rows";
    run("DELETE FROM SaldoCliente WHERE ClienteID = 3");
    connection().create_missing_tables();
    run("UPDATE Cliente SET ClienteID = 5 WHERE ClienteID = 4");
    run("UPDATE Cliente SET LimiteCredito = 2000 WHERE ClienteID = 1");
    data::Connection c = connection();
    data::Dataset rows = c.dataset(SchemaItem::from_text(
        ItemKind::Dataset, "",
        "SELECT ClienteID, ConsumosFilas + CuponesFilas + MovimientosFilas AS Filas FROM SaldoCliente ORDER BY ClienteID"));
    std::string kept;
    for (rows.open(); !rows.eof(); rows.next())
        kept += std::to_string(rows.as_integer("ClienteID")) + ":" + std::to_string(rows.as_integer("Filas")) + " ";
    EXPECT_EQ(kept, "1:0 2:0 3:0 4:0 5:0 ");
    expect_kept_sums_equal_the_rows("the customers' rows made");
}

// The child of the crash test: writers that record, bill and take away rows of four customers,
// each transaction on the rows of one customer as the station road's are, and one that writes as a
// caller's SQL text, until the process is killed.
[[noreturn]] void write_until_killed(const data::Settings& settings) {
    const std::shared_ptr<data::Pool> pool = testing::make_test_pool(settings, data::embedded_schema());
    const auto run = [](data::Connection& c, const std::string& sql) {
        c.command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute();
    };
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0;; ++i) {
                const std::string key = std::to_string(w * 1000000 + i), customer = std::to_string(1 + i % 4);
                const std::string earlier = std::to_string(w * 1000000 + i - 4);  // of the same customer
                try {
                    data::Connection c = pool->acquire();
                    data::Transaction t(c);
                    run(c, "INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (" + key + ", " +
                               customer + ", 0, " + std::to_string(0.1 + (i % 7) * 0.0123) + ")");
                    run(c, "INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) VALUES (" + key + ", " +
                               customer + ", " + std::to_string(i % 3 * 0.7) + ", 0.3)");
                    if (i % 3 == 0) run(c, "UPDATE Consumo SET Facturado = 1 WHERE ConsumoID = " + earlier);
                    if (i % 5 == 0) run(c, "DELETE FROM Movimiento WHERE MovimientoID = " + earlier);
                    t.commit();
                } catch (const std::exception&) {
                }
            }
        });
    writers.emplace_back([&] {
        for (int i = 0;; ++i) {
            try {
                data::Connection c = pool->acquire();
                data::generic::SQLExecuteCommand(c,
                                                 "INSERT INTO Cupon (CuponID, ClienteID, Status, Importe) VALUES (" +
                                                     std::to_string(i) + ", " + std::to_string(1 + i % 4) + ", '" +
                                                     (i % 2 ? "A" : "C") + "', 25.5)",
                                                 {false, 60s});
            } catch (const std::exception&) {
            }
        }
    });
    for (std::thread& writer : writers) writer.join();
    ::_exit(0);
}

// Writers killed with SIGKILL in the middle of their transactions leave the kept sums equal to the
// sums of the rows that were committed.
TEST_P(CustomerBalance, KilledWritersLeaveTheKeptSumsEqualToTheRows) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) write_until_killed(settings());
    const auto consumptions = [&] {
        data::Connection c = connection();
        data::Dataset n = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", "SELECT COUNT(*) AS n FROM Consumo"));
        return n.open().as_integer("n");
    };
    const bool written = testing::eventually([&] { return consumptions() >= 2000; });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(written) << "the writers stored " << consumptions() << " consumptions";
    // On PostgreSQL a statement the killed process sent still runs to its end in its server
    // process, and commits there when it ran alone; the sums are read once no session but this
    // test's is at work, so that no such commit falls between the reads compared.
    if (driver() == Driver::PostgreSQL) {
        ASSERT_TRUE(testing::eventually([&] {
            data::Connection c = connection();
            data::Dataset working = c.dataset(SchemaItem::from_text(
                ItemKind::Dataset, "",
                "SELECT COUNT(*) AS n FROM pg_stat_activity WHERE datname = current_database() AND "
                "pid <> pg_backend_pid() AND backend_type = 'client backend' AND state <> 'idle'"));
            return working.open().as_integer("n") == 0;
        })) << "the killed writers' sessions are still at work";
    }
    expect_kept_sums_equal_the_rows("the kill");
}

INSTANTIATE_TEST_SUITE_P(Drivers, CustomerBalance, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas
