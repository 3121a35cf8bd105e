// Report definitions and report queries over HTTP through the generated proxy, on both
// databases; the report stream is read back with the row-stream reader.
#include "operations/reports/reports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "operations/receivables/receivables_support.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/system/text_file.hpp"
#include "support/error_text.hpp"
#include "support/own_proxy.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::operations::reports {
namespace {

using namespace LibraryZelvantas;
using Rows = std::vector<std::vector<std::string>>;

std::string value_text(const data::Value& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&value)) return std::to_string(*d);
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return "NULL";
}

class Reports : public testing::ReceivablesTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = ReceivablesTest::options();
        options.prepare = [folder = folder_.path()](runtime::ServerEnvironment& environment) {
            environment.working_folder = folder;
        };
        return options;
    }

    void write_prefix(const std::string& text) const {
        text_file::write_atomically(folder_.file(kReportPrefixFile), text);
    }

    // The report's only table: its field names, then its rows, every value as text.
    Rows report(const std::string& sql, const TParametrosZ& parametros = {}) {
        const auto stream = proxy().AbreDataSetReportes(sql, parametros);
        const std::vector<data::Table> tables = data::read_row_stream(*stream);
        EXPECT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables.at(0).name, "Reporte");
        Rows rows(1);
        for (const auto& column : tables.at(0).columns) rows[0].push_back(text::to_upper_ascii(column.name));
        for (const auto& row : tables.at(0).rows) {
            auto& out = rows.emplace_back();
            for (const auto& value : row) out.push_back(value_text(value));
        }
        return rows;
    }

    testing::TempFolder folder_;
};

TEST_P(Reports, ParametersBoundByNameAndType) {
    TParametrosZ parametros;
    parametros.ClienteIni = 100;
    parametros.ClienteFin = 102;
    parametros.Grupo = "CLIENTE INACTIVO";
    parametros.FechaFin = testing::ole(2025, 1, 2);
    const std::string sql =
        "SELECT ClienteID, Nombre FROM Cliente WHERE ClienteID BETWEEN :ClienteIni AND :ClienteFin "
        "AND Nombre <> :Grupo AND FechaIngreso < :FechaFin ORDER BY ClienteID";
    EXPECT_EQ(report(sql, parametros),
              (Rows{{"CLIENTEID", "NOMBRE"}, {"100", "TRANSPORTES ACTIVOS"}, {"102", "CLIENTE CANCELADO"}}));
    parametros.FechaFin = testing::ole(2025, 1, 1);  // every customer came in on that day
    EXPECT_EQ(report(sql, parametros), (Rows{{"CLIENTEID", "NOMBRE"}}));
}

TEST_P(Reports, PrefixFileAndProcesaTabla) {
    // Without the file the client's SQL runs alone.
    EXPECT_EQ(report("SELECT 7 AS Siete"), (Rows{{"SIETE"}, {"7"}}));
    EXPECT_THROW(report("SELECT Siete FROM Prefijo"), Error);

    write_prefix("WITH Prefijo AS (\nSELECT CAST(:ProcesaTabla AS INTEGER) AS Procesa, 7 AS Siete)\n");
    EXPECT_EQ(report_text(context(), "SELECT 1"),
              "WITH Prefijo AS (\r\nSELECT CAST(:ProcesaTabla AS INTEGER) AS Procesa, 7 AS Siete)\r\nSELECT 1");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT Procesa, Siete FROM Prefijo", "0"},
        {"SELECT Procesa, Siete FROM Prefijo WHERE 'tabla #consumos' <> ''", "1"},  // lower case counts
        {"SELECT Procesa, Siete FROM Prefijo WHERE 'tabla #CONSUMOS' <> ''", "1"},
    };
    for (const auto& [sql, procesa] : cases) EXPECT_EQ(report(sql), (Rows{{"PROCESA", "SIETE"}, {procesa, "7"}})) << sql;
}

// The examples of docs/reports.md, per driver: the prefix prepares the consumptions of the dates
// when the client's SQL asks for them.
TEST_P(Reports, ReadmeExamples) {
    if (GetParam() == data::Driver::SQLite) {
        write_prefix("WITH Consumos AS (SELECT ClienteID, Importe FROM Consumo\n"
                     "                  WHERE FechaCarga >= :FechaIni AND FechaCarga < :FechaFin AND :ProcesaTabla = 1)\n");
    } else {
        write_prefix("WITH Consumos AS (SELECT ClienteID, Importe FROM Consumo\n"
                     "                  WHERE FechaCarga >= CAST(:FechaIni AS timestamp) AND FechaCarga < "
                     "CAST(:FechaFin AS timestamp)\n"
                     "                    AND CAST(:ProcesaTabla AS integer) = 1)\n");
    }
    TParametrosZ parametros;
    parametros.FechaIni = testing::ole(2026, 6, 1);
    parametros.FechaFin = testing::ole(2026, 7, 1);
    parametros.ClienteIni = 100;
    parametros.ClienteFin = 107;
    const std::string sql =
        "SELECT ClienteID, ROUND(SUM(Importe), 2) AS Total FROM Consumos -- #consumos\n"
        "WHERE ClienteID BETWEEN :ClienteIni AND :ClienteFin GROUP BY ClienteID ORDER BY ClienteID";
    const Rows rows = report(sql, parametros);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at(0), "100");
    EXPECT_EQ(std::stod(rows[1].at(1)), 3488);
    // Without "#consumos" the prefix gives no rows.
    EXPECT_EQ(report("SELECT ClienteID FROM Consumos", parametros).size(), 1u);
}

TEST_P(Reports, OnlyOneStatementThatReads) {
    std::vector<std::string> refused = {
        "INSERT INTO Reporte (Nombre) VALUES ('X')",
        "UPDATE Cliente SET Nombre = 'X'",
        "DELETE FROM Cliente",
        "CREATE TABLE Otra (A INTEGER)",
        "DROP TABLE Reporte",
        "SELECT 1 AS Uno; DELETE FROM Cliente",
        "SELECT 1 AS Uno; INSERT INTO Reporte (Nombre) VALUES ('X')",
        "CREATE TEMP TABLE Temporal (A INTEGER)",
    };
    if (GetParam() == data::Driver::SQLite) {
        refused.insert(refused.end(), {"ATTACH DATABASE '" + folder_.file("otra.db") + "' AS otra",
                                       "PRAGMA journal_mode = DELETE",
                                       "DELETE FROM Cliente RETURNING ClienteID", "BEGIN", "VACUUM"});
    } else {
        refused.insert(refused.end(), {"WITH borrados AS (DELETE FROM Cliente RETURNING ClienteID) "
                                       "SELECT ClienteID FROM borrados",
                                       "SELECT set_config('default_transaction_read_only', 'off', false) AS x; "
                                       "DELETE FROM Cliente"});
    }
    const double clientes = number("SELECT COUNT(*) AS n FROM Cliente");
    for (const std::string& sql : refused) EXPECT_THROW(proxy().AbreDataSetReportes(sql, TParametrosZ{}), Error) << sql;
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Cliente"), clientes);
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Cliente WHERE Nombre = 'X'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Reporte WHERE Nombre = 'X'"), 0);
    EXPECT_ANY_THROW(number("SELECT COUNT(*) AS n FROM Otra"));
    EXPECT_FALSE(text_file::exists(folder_.file("otra.db")));
    // The connection is still fine for the next report.
    EXPECT_EQ(report("SELECT 1 AS Uno"), (Rows{{"UNO"}, {"1"}}));
}

TEST_P(Reports, NothingOfAReportStaysInTheSession) {
    std::vector<std::string> refused = {"SELECT 1 AS Uno; SELECT 2 AS Dos"};
    if (GetParam() == data::Driver::PostgreSQL) {
        refused.insert(refused.end(), {"DEALLOCATE ALL", "LISTEN canal", "SET search_path TO nadie",
                                       "SELECT pg_advisory_lock(1) AS x", "SELECT pg_advisory_xact_lock(1) AS x",
                                       "SELECT pg_terminate_backend(pid) AS x FROM pg_stat_activity",
                                       "SELECT query_to_xml('SELECT pg_advisory_lock(1)', true, true, '') AS x"});
    }
    for (const std::string& sql : refused) {
        EXPECT_THROW(proxy().AbreDataSetReportes(sql, TParametrosZ{}), Error) << sql;
        // Every pooled connection still runs its prepared statements, and no lock stays taken.
        for (int i = 0; i < 3; ++i) EXPECT_GT(proxy().Folio("Prueba", ""), 0) << sql;
    }
    if (GetParam() == data::Driver::PostgreSQL) {
        EXPECT_EQ(number("SELECT COUNT(*) AS n FROM pg_locks WHERE locktype = 'advisory' AND database = (SELECT oid FROM pg_database WHERE datname = current_database())"), 0);
    }
}

// The library's full-text module hands out and takes the addresses of its tokenizers: a report
// that read one would show the server's memory layout, and one registered by SQL text would be
// called by the next full-text table made. Both are refused, and the server goes on answering.
TEST_P(Reports, NoStatementReachesTheAddressesOfTheLibrary) {
    if (GetParam() != data::Driver::SQLite) GTEST_SKIP() << "SQLite's full-text module";
    const auto report_of = [&](const char* sql) { proxy().AbreDataSetReportes(sql, TParametrosZ{}); };
    EXPECT_THAT(testing::failure([&] { report_of("SELECT hex(fts3_tokenizer('simple')) AS p"); }),
                ::testing::HasSubstr("not authorized"));
    for (const char* sql : {"SELECT hex(fts3_tokenizer('simple'))",
                            "SELECT fts3_tokenizer('evil', x'4141414141414141')",
                            "CREATE VIRTUAL TABLE temp.fz USING fts3(tokenize=evil)",
                            "CREATE VIRTUAL TABLE temp.fz USING fts3(tokenize=simple)"}) {
        EXPECT_THAT(testing::failure([&] { proxy().SQLExecuteCommand(sql); }), ::testing::HasSubstr("not authorized"))
            << sql;
    }
    EXPECT_GT(proxy().Folio("Prueba", ""), 0);
    EXPECT_EQ(report("SELECT 1 AS Uno"), (Rows{{"UNO"}, {"1"}}));
}

// Reports that may run one second, two at once, with one more waiting in line.
class LimitedReports : public Reports {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions o = Reports::options();
        o.configure = [](runtime::TServerDataModule& m) { m.TiempoMaximoConsulta = std::chrono::seconds(1); };
        const auto prepare = o.prepare;
        o.prepare = [prepare](runtime::ServerEnvironment& environment) {
            prepare(environment);
            environment.outside_statements = std::make_shared<runtime::WorkPlaces>(2, 1, std::chrono::seconds(60));
        };
        return o;
    }
    runtime::WorkPlaces& places() const { return *server().environment().outside_statements; }
};

TEST_P(LimitedReports, ReportsOverTheBoundWaitWithoutAConnectionOrAreRefused) {
    std::vector<runtime::WorkPlaces::Place> held;
    held.push_back(places().take());
    held.push_back(places().take());
    Rows waited;
    std::thread waiting([&] {
        testing::OwnProxy own(server().port());
        const auto stream = own.proxy.AbreDataSetReportes("SELECT 2 AS Dos", TParametrosZ{});
        waited.push_back({std::to_string(data::read_row_stream(*stream).at(0).rows.size())});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (places().waiting() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(places().waiting(), 1);
    // The line is full: refused at once, reports and SQL text alike.
    const std::string refusal = "Too many reports and SQL statements at once, try again later";
    EXPECT_THAT(testing::failure([&] { proxy().AbreDataSetReportes("SELECT 1 AS Uno", TParametrosZ{}); }),
                ::testing::HasSubstr(refusal));
    EXPECT_THAT(testing::failure([&] { proxy().SQLGetData("SELECT 1", true, -1); }), ::testing::HasSubstr(refusal));
    EXPECT_GT(proxy().Folio("Prueba", ""), 0);
    held.pop_back();
    waiting.join();
    EXPECT_EQ(waited, (Rows{{"1"}}));
}

TEST_P(LimitedReports, AnEndlessReportEndsAtTheTimeLimit) {
    const std::string endless =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) AS n FROM r";
    try {
        proxy().AbreDataSetReportes(endless, TParametrosZ{});
        ADD_FAILURE() << "the endless report answered";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam() == data::Driver::SQLite ? "time limit of 1 s"
                                                                               : "statement timeout"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(report("SELECT 1 AS Uno"), (Rows{{"UNO"}, {"1"}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, LimitedReports, testing::kBothDrivers, testing::driver_case_name);

TEST_P(Reports, DefinitionByNameInAnyLetterCase) {
    run("INSERT INTO Reporte (Nombre, SQL1, SQL2, Template, CampoJoin) "
        "VALUES ('VENTAS', 'SELECT 1', 'SELECT 2', '<plantilla/>', 'ClienteID')");
    const auto reporte = proxy().BuscarReporte("ventas");
    ASSERT_TRUE(reporte.has_value());
    EXPECT_EQ(reporte->SQL1, "SELECT 1");
    EXPECT_EQ(reporte->SQL2, "SELECT 2");
    EXPECT_EQ(reporte->Template, "<plantilla/>");
    EXPECT_EQ(reporte->CampoJoin, "ClienteID");
    EXPECT_FALSE(proxy().BuscarReporte("compras").has_value());
}

INSTANTIATE_TEST_SUITE_P(Drivers, Reports, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::reports
