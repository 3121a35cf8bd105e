// Dates compare as dates on both drivers whatever ISO-8601 form wrote them: on SQLite the
// TIMESTAMP columns are kept in the server's form by triggers, also for rows written before the
// triggers existed, and every TIMESTAMP column of the server's tables has them. They leave the
// UPDATE to a program of their own: whatever a program writes is stored as through plain triggers
// (the UPDATE in the trigger's body), and a database with plain triggers takes the new ones at the
// next start without its rows being touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plain_sqlite.hpp"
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

// The triggers as earlier builds made them, the UPDATE in the trigger's own body.
std::string plain_normalised(const std::string& v) {
    return "CASE WHEN typeof(" + v + ") = 'text' AND " + v + " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND " +
           v + " NOT GLOB '*+*' AND " + v + " NOT GLOB '*:*-*' THEN COALESCE(strftime('%Y-%m-%d %H:%M:%f', " + v +
           "), " + v + ") ELSE " + v + " END";
}

std::string plain_trigger(const std::string& table, const std::vector<std::string>& columns, bool on_update) {
    std::string when, set, of;
    for (const std::string& column : columns) {
        const std::string c = "\"" + column + "\"";
        when += (when.empty() ? "" : " OR ") + ("NEW." + c + " IS NOT " + plain_normalised("NEW." + c));
        set += (set.empty() ? "" : ", ") + (c + " = " + plain_normalised(c));
        of += (of.empty() ? "" : ", ") + c;
    }
    const std::string name = table + (on_update ? " dates on update" : " dates on insert");
    return "CREATE TRIGGER \"" + name + "\" AFTER " + (on_update ? "UPDATE OF " + of : "INSERT") + " ON \"" + table +
           "\" WHEN " + when + " BEGIN UPDATE \"" + table + "\" SET " + set + " WHERE rowid = NEW.rowid; END";
}

class DateTriggers : public Dates {
protected:
    void SetUp() override {
        Dates::SetUp();
        if (IsSkipped()) return;
        if (driver() != Driver::SQLite) GTEST_SKIP() << "PostgreSQL keeps dates as dates";
        db_ = connection_with_twin(settings().database,
                                   "CREATE TABLE Plana (Clave INTEGER NOT NULL PRIMARY KEY, Fecha TIMESTAMP)",
                                   {plain_trigger("Plana", {"Fecha"}, false), plain_trigger("Plana", {"Fecha"}, true)});
    }
    void expect_stored_alike(const Written& value, std::int64_t key) {
        data::expect_stored_alike(*db_, "Fechas", "Plana", "Fecha", std::string("2026-01-01"), value, key);
    }

    std::unique_ptr<PlainConnection> db_;
};

TEST_P(DateTriggers, OddValuesAreStoredAsThePlainTriggersStoreThem) {
    const Written values[] = {
        Written{}, std::int64_t{20260615}, 45000.5, std::string(""), std::string("no es fecha"),
        // the server's form, naming a date or not
        std::string("2026-06-15 08:30:00.123"), std::string("2024-02-29 23:59:59.999"),
        std::string("2026-02-30 00:00:00.000"), std::string("2026-13-01 00:00:00.000"),
        std::string("2026-00-00 00:00:00.000"), std::string("2026-06-15 24:00:00.000"),
        std::string("2026-06-15 25:00:00.000"), std::string("2026-06-15 08:60:00.000"),
        std::string("2026-06-15 08:30:60.000"), std::string("0000-01-01 00:00:00.000"),
        std::string("9999-12-31 23:59:59.999"), std::string("9999-12-31 24:00:00.000"),
        // other forms, rewritten or kept
        std::string("2026-06-15"), std::string("2026-06-15 08:30"), std::string("2026-06-15T08:30:00"),
        std::string("2026-06-15 08:30:00.5"), std::string("2026-06-15 08:30:00.1234"),
        std::string("2026-06-15 08:30:00.123Z"), std::string("2026-06-15 08:30:00.123 "),
        std::string("2026-06-15 08:30:00+02:00"), std::string("2026-06-15 08:30:00-05:00"),
        std::string("2026-06-15 08:30:00,123"), std::string("2026-06-15  8:30:00.123"),
        Blob{"2026-06-15 08:30:00.123"}, Blob{"2026-06-15"},
    };
    std::int64_t key = 1000;
    for (const Written& value : values) expect_stored_alike(value, key += 2);
}

// Texts drawn from a fixed seed: every place of the server's form given any digit, and then one
// character changed to another of those a date is written with.
TEST_P(DateTriggers, DrawnTextsAreStoredAsThePlainTriggersStoreThem) {
    std::mt19937_64 draw(20261217);
    const std::string form = "dddd-dd-dd dd:dd:dd.ddd";
    const std::string others = "0123456789-: T.+Z";
    std::uniform_int_distribution<int> digit(0, 9), place(0, int(form.size()) - 1), other(0, int(others.size()) - 1);
    db_->run("BEGIN");
    std::int64_t key = 1000;
    for (int i = 0; i < 3000; ++i) {
        std::string text = form;
        for (char& c : text)
            if (c == 'd') c = char('0' + digit(draw));
        expect_stored_alike(text, key += 2);
        text[place(draw)] = others[other(draw)];
        expect_stored_alike(text, key += 2);
    }
    db_->run("COMMIT");
}

// A database whose triggers have the plain form takes the server's at the next start without a
// row written (the plain triggers kept them in form), and the next writes are kept in form as before.
TEST_P(DateTriggers, ADatabaseWithThePlainTriggersTakesTheNewOnes) {
    const std::string made = items_named(*db_, "Fechas dates ");
    db_->run("DROP TRIGGER \"Fechas dates on insert\"; DROP TRIGGER \"Fechas dates on update\"");
    make_plain(*db_, "Fechas dates on insert", plain_trigger("Fechas", {"Fecha", "Otra"}, false));
    make_plain(*db_, "Fechas dates on update", plain_trigger("Fechas", {"Fecha", "Otra"}, true));
    db_->run("INSERT INTO Fechas (Clave, Fecha, Otra) VALUES (1, '2026-06-15 08:30:00.000', '2026-06-16'), "
             "(2, '2026-06-15 08:30:00.000', '2026-02-30 00:00:00.000')");
    db_->run("CREATE TABLE Escritas (Clave INTEGER)");
    db_->run("CREATE TRIGGER escrita AFTER UPDATE ON Fechas BEGIN INSERT INTO Escritas VALUES (NEW.Clave); END");

    make_pool(settings(), schema())->acquire().create_missing_tables();
    EXPECT_EQ(items_named(*db_, "Fechas dates "), made);
    EXPECT_EQ(db_->text("SELECT count(*) FROM Escritas"), "0");
    db_->run("INSERT INTO Fechas (Clave, Fecha) VALUES (3, '2026-06-17')");
    EXPECT_EQ(db_->text("SELECT group_concat(Clave || ' ' || Fecha || ' ' || COALESCE(Otra, '-'), '; ') FROM Fechas"),
              "1 2026-06-15 08:30:00.000 2026-06-16 00:00:00.000; 2 2026-06-15 08:30:00.000 2026-02-30 00:00:00.000; "
              "3 2026-06-17 00:00:00.000 -");
}

INSTANTIATE_TEST_SUITE_P(Drivers, DateTriggers, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
