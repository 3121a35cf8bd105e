// Dates compare as dates on both drivers whatever ISO-8601 form wrote them: on SQLite the
// TIMESTAMP columns are kept in the server's form by triggers, also for rows written before the
// triggers existed, and every TIMESTAMP column of the server's tables has them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/ole_date.hpp"
#include "support/database_test.hpp"

namespace zelvantas::data {
namespace {

const char* const kTable = R"sql(
-- @script Fechas
CREATE TABLE IF NOT EXISTS Fechas (Clave INTEGER NOT NULL PRIMARY KEY, Fecha TIMESTAMP, Otra TIMESTAMP,
                                   Texto VARCHAR(30));

-- @dataset Iguales
SELECT COUNT(*) AS Cuantas FROM Fechas WHERE Clave = :Clave AND Fecha = :Fecha

-- @dataset Antes
SELECT COUNT(*) AS Cuantas FROM Fechas WHERE Clave = :Clave AND Fecha < :Fecha
)sql";

Schema schema_of(std::vector<SchemaFile> extra) {
    std::vector<SchemaFile> files(embedded_schema_files().begin(), embedded_schema_files().end());
    files.insert(files.end(), extra.begin(), extra.end());
    return Schema::parse(files);
}

class Dates : public testing::DatabaseTest {
protected:
    const Schema& schema() const override {
        static const Schema schema = schema_of({{"fechas.sql", kTable}});
        return schema;
    }
    void run(Connection& c, const std::string& sql) {
        c.command(SchemaItem::from_text(ItemKind::Command, "test", sql)).execute();
    }
    std::string stored(Connection& c, int clave, const char* column = "Fecha") {
        auto d = c.dataset(SchemaItem::from_text(
            ItemKind::Dataset, "test",
            std::string("SELECT CAST(") + column + " AS TEXT) AS T FROM Fechas WHERE Clave = " + std::to_string(clave)));
        d.open();
        return d.as_text("T");
    }
    std::int64_t count(Connection& c, const char* dataset, int clave, const CivilTime& at) {
        Dataset d = c.dataset(dataset);
        d.param("Clave", clave).param("Fecha", DateTime{to_ole_date(at)}).open();
        return d.as_integer("Cuantas");
    }
};

struct Form {
    const char* written;
    CivilTime means;
    const char* sqlite;  // as SQLite keeps it
};
const Form kForms[] = {
    {"2026-06-15", {2026, 6, 15}, "2026-06-15 00:00:00.000"},
    {"2026-06-15 00:00:00", {2026, 6, 15}, "2026-06-15 00:00:00.000"},
    {"2026-06-15T08:30:00", {2026, 6, 15, 8, 30}, "2026-06-15 08:30:00.000"},
    {"2026-06-15 08:30", {2026, 6, 15, 8, 30}, "2026-06-15 08:30:00.000"},
    {"2026-06-15 08:30:00.5", {2026, 6, 15, 8, 30, 0, 500}, "2026-06-15 08:30:00.500"},
    {"2026-06-15 08:30:00.123", {2026, 6, 15, 8, 30, 0, 123}, "2026-06-15 08:30:00.123"},
};

// Written by an insert or an update as text of any of these forms, a date equals the same instant
// bound by the server and is not before it.
TEST_P(Dates, EveryFormComparesAsTheDateItNames) {
    Connection c = connection();
    int clave = 0;
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.written);
        run(c, "INSERT INTO Fechas (Clave, Fecha) VALUES (" + std::to_string(++clave) + ", '" + f.written + "')");
        run(c, "INSERT INTO Fechas (Clave) VALUES (" + std::to_string(++clave) + ")");
        run(c, "UPDATE Fechas SET Fecha = '" + std::string(f.written) + "' WHERE Clave = " + std::to_string(clave));
        for (const int k : {clave - 1, clave}) {
            EXPECT_EQ(count(c, "Iguales", k, f.means), 1) << k;
            EXPECT_EQ(count(c, "Antes", k, f.means), 0) << k;
            if (driver() == Driver::SQLite) {
                EXPECT_EQ(stored(c, k), f.sqlite) << k;
            }
        }
    }
}

// SQLite only (PostgreSQL refuses such values): what is no date, or would change meaning, stays.
TEST_P(Dates, TextThatIsNoDateStaysAsWritten) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "PostgreSQL stores only dates in a timestamp column";
    Connection c = connection();
    const char* const kept[] = {"", "no es fecha", "2026", "2026-06-15 08:30:00+02:00", "2026-06-15 08:30:00-05:00",
                                "2026-13-45"};
    int clave = 100;
    for (const char* text : kept) {
        run(c, "INSERT INTO Fechas (Clave, Fecha, Otra, Texto) VALUES (" + std::to_string(++clave) + ", '" + text +
                   "', '2026-06-15', '2026-06-15')");
        EXPECT_EQ(stored(c, clave), text);
        EXPECT_EQ(stored(c, clave, "Otra"), "2026-06-15 00:00:00.000") << text;
        EXPECT_EQ(stored(c, clave, "Texto"), "2026-06-15") << "a text column is no date";
    }
    run(c, "INSERT INTO Fechas (Clave, Fecha) VALUES (200, 45000.5)");
    EXPECT_EQ(stored(c, 200), "45000.5");
}

// Rows written before the triggers existed (an older database) are rewritten at the next start;
// a start that finds the triggers as they should be changes nothing.
TEST_P(Dates, AStartRewritesRowsWrittenBeforeTheTriggers) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "PostgreSQL keeps dates as dates";
    Connection c = connection();
    run(c, "DROP TRIGGER \"Fechas dates on insert\"");
    run(c, "INSERT INTO Fechas (Clave, Fecha, Otra) VALUES (1, '2026-06-15 00:00:00', '2026-06-16')");
    ASSERT_EQ(stored(c, 1), "2026-06-15 00:00:00");

    make_pool(settings(), schema())->acquire().create_missing_tables();
    EXPECT_EQ(stored(c, 1), "2026-06-15 00:00:00.000");
    EXPECT_EQ(stored(c, 1, "Otra"), "2026-06-16 00:00:00.000");
    run(c, "INSERT INTO Fechas (Clave, Fecha) VALUES (2, '2026-06-15')");
    EXPECT_EQ(stored(c, 2), "2026-06-15 00:00:00.000");
}

// Every TIMESTAMP column of the server's own tables is covered by its table's triggers.
TEST_P(Dates, EveryDateColumnOfTheServersTablesIsCovered) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "PostgreSQL keeps dates as dates";
    Connection c = connection();
    auto columns = c.dataset(SchemaItem::from_text(
        ItemKind::Dataset, "test",
        "SELECT m.name AS Tabla, p.name AS Columna, "
        "(SELECT COUNT(*) FROM sqlite_schema AS t WHERE t.type = 'trigger' AND t.tbl_name = m.name AND "
        " t.name IN (m.name || ' dates on insert', m.name || ' dates on update') AND "
        " instr(t.sql, '\"' || p.name || '\"') > 0) AS Triggers "
        "FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND upper(p.type) = 'TIMESTAMP'"));
    int seen = 0;
    for (columns.open(); !columns.eof(); columns.next(), ++seen)
        EXPECT_EQ(columns.as_integer("Triggers"), 2) << columns.as_text("Tabla") << "." << columns.as_text("Columna");
    EXPECT_GT(seen, 40);  // the fleet, invoicing and payment tables
}

INSTANTIATE_TEST_SUITE_P(Drivers, Dates, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
