// A server started on a database that an earlier build made (tests/server/earlier_build_tables.sql)
// brings it to the current tables: afterwards its columns, indexes and (SQLite) triggers are those
// of a fresh database, its rows are kept, and the customer sums the database keeps are those of its
// rows and follow its writes. On both drivers, from each recorded schema
// version: 0 is the earlier build's database as it was; version n is that database after a start
// of the first server whose schema ended at step n, with the tables of its day.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/schema_upgrade.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_rounding.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"
#include "support/driver_cases.hpp"
#include "support/running_server.hpp"
#include "support/test_data.hpp"
#include "support/test_database.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::server {
namespace {

using data::Driver;

// Rows the earlier build had written, which the upgrade must keep.
constexpr const char* kEarlierRows =
    "INSERT INTO Gasolinero (GasolineroID, Nombre, Domicilio) VALUES (9000, 'GASOLINERA NORTE', 'AV. JUAREZ 10');\n"
    "INSERT INTO Factura (FacturaID, Serie, Folio, Total, Tickets, TAR) VALUES (15, 'A', 15, 116.5, '@1@', '');\n"
    "INSERT INTO Factura (FacturaID, Serie, Folio, Tickets, SelloSAT, NoCertificadoSAT, UUID) "
    "VALUES (16, 'A', 16, '@2@', 'SELLO', '00001000000403258748', '5C1B2A3D-0000-4000-8000-000000000016');\n"
    "INSERT INTO FacturaElectronica (FacturaElectronicaID, FacturaID, CadenaOriginal) VALUES (3, 15, '||3.2|A|15||');\n"
    "INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (1, 7, 0, 100.25), (2, 7, 1, 50), (3, 7, 0, 0.1);\n"
    "INSERT INTO Cupon (CuponID, ClienteID, Status, Importe) VALUES (1, 7, 'a', 20), (2, 7, 'C', 5);\n"
    "INSERT INTO Movimiento (MovimientoID, ClienteID, Cargo, Abono) VALUES (1, 7, 300, 0), (2, 7, 0, 120.5);\n";

// The database as the earlier build left it: its start-up scripts, its rounding triggers on
// SQLite, and some rows.
void make_earlier_build_database(const data::Settings& settings) {
    const std::string text = text_file::read_all(testing::source_file("tests/server/earlier_build_tables.sql"));
    const std::vector<data::SchemaFile> files{{"earlier_build_tables.sql", text}};
    const data::Schema earlier = data::Schema::parse(files);
    const std::unique_ptr<data::Session> session =
        settings.driver == Driver::SQLite ? data::open_sqlite(settings) : data::open_postgresql(settings);
    for (const data::SchemaItem& script : earlier.scripts()) {
        const std::string& sql = script.statement(settings.driver).sql;
        if (!sql.empty()) session->run_script(sql);
    }
    if (settings.driver == Driver::SQLite) data::make_rounding_triggers(*session, data::Rewriting::in_body);
    session->run_script(kEarlierRows);
}

// The tables, indexes and upgrade steps of the first build whose last step was `version`, as that
// build shipped them (tests/data/schema_versions/version-<n>.sql).
data::Schema schema_at_version(std::size_t version) {
    const std::string name = "version-" + std::to_string(version) + ".sql";
    const std::string path = testing::test_data_file("schema_versions/" + name);
    if (!text_file::exists(path)) throw std::runtime_error("no schema text of version " + std::to_string(version) + ": " + path);
    const std::string text = text_file::read_all(path);
    const std::vector<data::SchemaFile> files{{name, text}};
    return data::Schema::parse(files);
}

// The earlier build's database, then the start of a server whose schema ended at `version`.
void make_database_of_version(const data::Settings& settings, std::size_t version) {
    make_earlier_build_database(settings);
    if (version == 0) return;  // the earlier build recorded no version
    const data::Schema schema = schema_at_version(version);
    const std::unique_ptr<data::Session> session =
        settings.driver == Driver::SQLite ? data::open_sqlite(settings) : data::open_postgresql(settings);
    data::upgrade_schema(*session, settings.driver, schema);
}

// One line per column, index and trigger, as the database's catalogue describes it (table and
// column names in lower case, as PostgreSQL keeps them). Columns are compared as a set: a column
// added to a table comes after the others.
std::set<std::string> catalogue(const data::Settings& settings) {
    static const char* const kSqlite[] = {
        "SELECT 'column ' || lower(m.name) || '.' || lower(p.name) || ' ' || p.type || ' null:' || (1 - p.\"notnull\") "
        "|| ' default:' || COALESCE(p.dflt_value, '-') || ' key:' || p.pk AS line "
        "FROM sqlite_schema AS m, pragma_table_info(m.name) AS p WHERE m.type = 'table'",
        "SELECT 'index ' || name || ': ' || sql AS line FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL",
        "SELECT 'trigger ' || name || ': ' || sql AS line FROM sqlite_schema WHERE type = 'trigger'",
    };
    static const char* const kPostgresql[] = {
        "SELECT 'column ' || table_name || '.' || column_name || ' ' || COALESCE(domain_name, data_type) || "
        "COALESCE('(' || character_maximum_length || ')', '') || ' null:' || is_nullable || ' default:' || "
        "COALESCE(column_default, '-') || ' collation:' || COALESCE(collation_name, '-') AS line "
        "FROM information_schema.columns WHERE table_schema = current_schema()",
        "SELECT 'index ' || indexname || ': ' || indexdef AS line FROM pg_indexes WHERE schemaname = current_schema()",
    };
    auto pool = testing::make_test_pool(settings, data::embedded_schema());
    data::Connection connection = pool->acquire();
    std::set<std::string> lines;
    const auto& queries = settings.driver == Driver::SQLite ? std::vector<const char*>(std::begin(kSqlite), std::end(kSqlite))
                                                            : std::vector<const char*>(std::begin(kPostgresql), std::end(kPostgresql));
    for (const char* sql : queries) {
        data::Dataset d = connection.dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "catalogue", sql));
        for (d.open(); !d.eof(); d.next()) lines.insert(d.as_text("line"));
    }
    return lines;
}

std::vector<std::string> read(const data::Settings& settings, const std::string& sql) {
    auto pool = testing::make_test_pool(settings, data::embedded_schema());
    data::Connection connection = pool->acquire();
    data::Dataset d = connection.dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "read", sql));
    std::vector<std::string> out;
    for (d.open(); !d.eof(); d.next()) out.push_back(d.as_text("v"));
    return out;
}

std::string difference(const std::set<std::string>& from, const std::set<std::string>& to) {
    std::string out;
    for (const std::string& line : from)
        if (!to.contains(line)) out += "  " + line + "\n";
    return out;
}

// A driver and the schema version of the database that the server starts on.
using Start = std::tuple<Driver, std::size_t>;

std::string start_case_name(const ::testing::TestParamInfo<Start>& info) {
    return std::string(data::driver_name(std::get<0>(info.param))) + "_FromVersion" +
           std::to_string(std::get<1>(info.param));
}

class DatabaseOfARecordedVersion : public ::testing::TestWithParam<Start> {};

TEST_P(DatabaseOfARecordedVersion, ComesOutOfTheServersStartLikeAFreshOneWithItsRows) {
    const auto [driver, version] = GetParam();
    testing::TestDatabase fresh(driver);
    if (!fresh.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    testing::make_test_pool(fresh.settings(), data::embedded_schema())->acquire().create_missing_tables();
    if (version > 0) {
        ASSERT_EQ(schema_at_version(version).upgrades().size(), version) << "the text of another version";
    }

    testing::RunningServer server(driver, {.before_start = [version = version](const data::Settings& settings) {
                                               make_database_of_version(settings, version);
                                           }});
    ASSERT_TRUE(server.available());
    const std::set<std::string> upgraded = catalogue(server.database());
    const std::set<std::string> expected = catalogue(fresh.settings());
    EXPECT_EQ(upgraded, expected) << "missing after the upgrade:\n"
                                  << difference(expected, upgraded) << "not in a fresh database:\n"
                                  << difference(upgraded, expected);

    const data::Settings& db = server.database();
    EXPECT_EQ(read(db, "SELECT Nombre || '|' || Domicilio || '|' || Pais || '|' || CodigoPostal AS v FROM Gasolinero"),
              std::vector<std::string>{"GASOLINERA NORTE|AV. JUAREZ 10||"});
    EXPECT_EQ(read(db, "SELECT CAST(Serie AS VARCHAR(10)) || CAST(Folio AS VARCHAR(10)) || '|' || Tickets || '|' || "
                       "COALESCE(AcuseCancelacion, 'ninguno') || '|' || "
                       "COALESCE(CAST(FechaCancelacion AS VARCHAR(30)), 'ninguna') AS v FROM Factura ORDER BY FacturaID"),
              (std::vector<std::string>{"A15|@1@|ninguno|ninguna", "A16|@2@|ninguno|ninguna"}));
    // The unstamped invoice's stamp columns are NULL (the earlier build wrote ''); the stamped one
    // keeps its stamp.
    EXPECT_EQ(read(db, "SELECT CAST(FacturaID AS VARCHAR(10)) || '|' || COALESCE(UUID, 'NULL') || '|' || "
                       "COALESCE(NoCertificadoSAT, 'NULL') AS v FROM Factura ORDER BY FacturaID"),
              (std::vector<std::string>{"15|NULL|NULL",
                                        "16|5C1B2A3D-0000-4000-8000-000000000016|00001000000403258748"}));
    // Tickets has no bound any more: a list longer than the earlier 255 characters is kept whole.
    const std::string tickets(400, '@');
    {
        auto pool = testing::make_test_pool(db, data::embedded_schema());
        data::Connection connection = pool->acquire();
        connection
            .command(data::SchemaItem::from_text(data::ItemKind::Command, "tickets",
                                                 "UPDATE Factura SET Tickets = '" + tickets + "' WHERE FacturaID = 15"))
            .execute();
    }
    EXPECT_EQ(read(db, "SELECT Tickets AS v FROM Factura WHERE FacturaID = 15"), std::vector<std::string>{tickets});
    // The flag and the approval number of a row written with the first column types.
    EXPECT_EQ(read(db, "SELECT CadenaOriginal || '|' || COALESCE(CAST(Vigencia AS VARCHAR(10)), '-') || '|' || "
                       "NoAprobacion AS v FROM FacturaElectronica"),
              std::vector<std::string>{"||3.2|A|15|||-|0"});
    // The customer's kept sums are those of the rows the earlier build wrote (in ten-thousandths on
    // SQLite), with the number of rows in each; and the triggers the start left (made again where
    // an earlier text of theirs was there) go on moving them.
    const std::string ten_thousandths = driver == Driver::SQLite ? "" : " * 10000";
    const std::string kept_sums =
        "SELECT CAST(ClienteID AS VARCHAR(10)) || '|' || CAST(CAST(Consumos" + ten_thousandths +
        " AS INTEGER) AS VARCHAR(20)) || '|' || CAST(ConsumosFilas AS VARCHAR(10)) || '|' || "
        "CAST(CAST(Cupones" + ten_thousandths + " AS INTEGER) AS VARCHAR(20)) || '|' || "
        "CAST(CuponesFilas AS VARCHAR(10)) || '|' || CAST(CAST(Movimientos" + ten_thousandths +
        " AS INTEGER) AS VARCHAR(20)) || '|' || CAST(MovimientosFilas AS VARCHAR(10)) AS v FROM SaldoCliente";
    EXPECT_EQ(read(db, kept_sums), std::vector<std::string>{"7|1003500|2|200000|1|1795000|2"});
    {
        auto pool = testing::make_test_pool(db, data::embedded_schema());
        data::Connection connection = pool->acquire();
        for (const char* sql : {"INSERT INTO Consumo (ConsumoID, ClienteID, Facturado, Importe) VALUES (4, 7, 0, 10)",
                                "UPDATE Cupon SET Status = 'A' WHERE CuponID = 2", "DELETE FROM Movimiento WHERE MovimientoID = 2"})
            connection.command(data::SchemaItem::from_text(data::ItemKind::Command, "write", sql)).execute();
    }
    EXPECT_EQ(read(db, kept_sums), std::vector<std::string>{"7|1103500|3|250000|2|3000000|1"});
    EXPECT_EQ(read(db, "SELECT Version AS v FROM SchemaVersion"),
              std::vector<std::string>{std::to_string(data::embedded_schema().upgrades().size())});
}

// Every version the built-in schema records, the current one included (a start that has nothing
// to do).
INSTANTIATE_TEST_SUITE_P(Versions, DatabaseOfARecordedVersion,
                         ::testing::Combine(testing::kBothDrivers,
                                            ::testing::Range<std::size_t>(0, data::embedded_schema().upgrades().size() + 1)),
                         start_case_name);

}  // namespace
}  // namespace zelvantas::server
