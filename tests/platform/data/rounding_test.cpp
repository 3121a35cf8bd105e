// Money columns (DECIMAL_REAL) keep 4 decimals on both drivers, also a column that a later start
// adds to an existing table. On SQLite the triggers' WHEN passes short whole numbers over before
// ROUND and leaves the UPDATE to a program of its own: whatever a program writes through them is
// stored as through plain triggers (a WHEN of ROUND alone, the UPDATE in the trigger's body), and
// a database with plain triggers takes the new ones at the next start without its rows being
// touched.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "plain_sqlite.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/schema.hpp"
#include "support/database_test.hpp"

namespace zelvantas::data {
namespace {

const char* const kTable = R"sql(
-- @script Montos
CREATE TABLE IF NOT EXISTS Montos (Clave INTEGER NOT NULL PRIMARY KEY, Importe DECIMAL_REAL, Tasa DOUBLE PRECISION);
)sql";

// The same table after a later step added a money column.
const char* const kWithColumn = R"sql(
-- @script Montos columna
-- @dialect sqlite
ALTER TABLE Montos ADD COLUMN Saldo DECIMAL_REAL DEFAULT 0;
-- @dialect postgresql
ALTER TABLE Montos ADD COLUMN IF NOT EXISTS Saldo DECIMAL_REAL DEFAULT 0;

-- @command Inserta
INSERT INTO Montos (Clave, Importe, Tasa, Saldo) VALUES (:Clave, :Importe, :Tasa, :Saldo)

-- @command Suma
UPDATE Montos SET Saldo = Saldo + :Importe, Tasa = Tasa + :Importe WHERE Clave = :Clave

-- @dataset Lee
SELECT Importe, Tasa, Saldo FROM Montos WHERE Clave = :Clave
)sql";

Schema schema_of(std::vector<SchemaFile> extra) {
    std::vector<SchemaFile> files(embedded_schema_files().begin(), embedded_schema_files().end());
    files.insert(files.end(), extra.begin(), extra.end());
    return Schema::parse(files);
}

class Rounding : public testing::DatabaseTest {
protected:
    const Schema& schema() const override {
        static const Schema schema = schema_of({{"montos.sql", kTable}});
        return schema;
    }
};

TEST_P(Rounding, EveryWriteOfAMoneyColumnKeepsFourDecimals) {
    // A second start, by a version that adds the column Saldo.
    static const Schema later = schema_of({{"montos.sql", kTable}, {"montos2.sql", kWithColumn}});
    auto pool = make_pool(settings(), later);
    Connection c = pool->acquire();
    c.create_missing_tables();

    struct Case {
        int clave;
        double importe, tasa, saldo;
        double importe_leido, saldo_leido;
    };
    const Case cases[] = {
        {1, 9500.0 / 22, 1.0 / 3, 2.0 / 3, 431.8182, 0.6667},
        {2, -0.00005001, 0, 1e9 + 0.123456, -0.0001, 1000000000.1235},
        {3, 7, 0, 0.1, 7, 0.1},
    };
    for (const Case& k : cases) {
        c.command("Inserta").param("Clave", k.clave).param("Importe", k.importe).param("Tasa", k.tasa)
            .param("Saldo", k.saldo).execute();
        Dataset d = c.dataset("Lee");
        d.param("Clave", k.clave).open();
        EXPECT_EQ(d.as_double("Importe"), k.importe_leido) << k.clave;
        EXPECT_EQ(d.as_double("Saldo"), k.saldo_leido) << k.clave;
        EXPECT_EQ(d.as_double("Tasa"), k.tasa) << k.clave;  // a rate keeps every digit
    }
    // An update that adds to a running total.
    c.command("Suma").param("Clave", 3).param("Importe", 0.2).execute();
    Dataset d = c.dataset("Lee");
    d.param("Clave", 3).open();
    EXPECT_EQ(d.as_double("Saldo"), 0.3);
    EXPECT_EQ(d.as_double("Tasa"), 0.2);
    // A NULL stays NULL.
    c.command("Inserta").param("Clave", 4).execute();
    d.param("Clave", 4).open();
    EXPECT_EQ(d.value(0), Value{});
}

INSTANTIATE_TEST_SUITE_P(Drivers, Rounding, testing::kBothDrivers, testing::driver_case_name);

// The triggers as earlier builds made them: every value put through ROUND, the UPDATE in the
// trigger's own body.
std::string plain_trigger(const std::string& table, bool on_update) {
    const std::string name = table + (on_update ? " rounds updates" : " rounds inserts");
    return "CREATE TRIGGER \"" + name + "\" AFTER " + (on_update ? "UPDATE OF \"Importe\"" : "INSERT") + " ON \"" +
           table + "\" WHEN NEW.\"Importe\" IS NOT ROUND(NEW.\"Importe\", 4) BEGIN UPDATE \"" + table +
           "\" SET \"Importe\" = ROUND(\"Importe\", 4) WHERE rowid = NEW.rowid; END";
}

class RoundingTriggers : public testing::DatabaseTest {
protected:
    const Schema& schema() const override {
        static const Schema schema = schema_of({{"montos.sql", kTable}});
        return schema;
    }
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        if (driver() != Driver::SQLite) GTEST_SKIP() << "PostgreSQL keeps money as numeric";
        db_ = connection_with_twin(
            settings().database,
            "CREATE TABLE Plano (Clave INTEGER NOT NULL PRIMARY KEY, Importe DECIMAL_REAL, Tasa DOUBLE PRECISION)",
            {plain_trigger("Plano", false), plain_trigger("Plano", true)});
    }
    void expect_stored_alike(const Written& value, std::int64_t key) {
        data::expect_stored_alike(*db_, "Montos", "Plano", "Importe", std::int64_t{0}, value, key);
    }

    std::unique_ptr<PlainConnection> db_;
};

TEST_P(RoundingTriggers, OddValuesAreStoredAsThePlainTriggersStoreThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const Written values[] = {
        Written{},  // NULL
        std::int64_t{0}, std::int64_t{5}, std::int64_t{-5}, 0.0, -0.0, 5.0, -7.0,
        0.00005, -0.00005001, 1.0 / 3, 431.81825, 9500.0 / 22, 0.1 + 0.2,
        // whole numbers around the 15 digits passed over, and those ROUND does not give back
        999999999999999.0, -999999999999999.0, 1e15, -1e15, 1000000000000001.0, 1751715684927690.0,
        -1751715684927690.0, std::int64_t{1751715684927690}, 4503599627370496.0, 4503599627370497.0,
        std::int64_t{999999999999999}, std::int64_t{1000000000000000},
        // past 2^53 and 2^63, where the integer saturates
        9007199254740993.0, std::int64_t{9007199254740993}, 9223372036854775808.0, -9223372036854775808.0,
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), 1e300, -1e300,
        inf, -inf, std::nan(""), 5e-324, 123456789012345.67,
        // texts and blobs, numeric-looking or not
        std::string(""), std::string("abc"), std::string("5"), std::string(" 5"), std::string("5.0"),
        std::string("1e3"), std::string("12abc"), std::string("0x10"), std::string("0.00005"),
        std::string("999999999999999"), std::string("1751715684927690"), Blob{std::string("\0", 1)},
        Blob{"12"},
    };
    std::int64_t key = 0;
    for (const Written& value : values) expect_stored_alike(value, key += 2);
}

// A caller's SQL text, run as the server runs such texts, writing values of every kind.
TEST_P(RoundingTriggers, CallersSqlTextIsStoredAsThroughThePlainTriggers) {
    const char* const values[] = {"NULL", "7", "-0.0", "0.123456", "431.81825", "999999999999999.0",
                                  "1751715684927690", "1751715684927690.0", "9223372036854775807", "1e999",
                                  "'abc'", "' 5'", "'0.123456'", "x'00'"};
    Connection c = connection();
    const auto run = [&c](const std::string& sql) {
        c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql)).open_outside({false, std::chrono::seconds(10)});
    };
    std::int64_t key = 5000;
    for (const std::string value : values) {
        key += 2;
        const std::string k = std::to_string(key), next = std::to_string(key + 1);
        for (const std::string table : {"Montos", "Plano"}) {
            run("INSERT INTO " + table + " (Clave, Importe) VALUES (" + k + ", " + value + ")");
            run("INSERT INTO " + table + " (Clave, Importe) VALUES (" + next + ", 0)");
            run("UPDATE " + table + " SET Importe = " + value + " WHERE Clave = " + next);
        }
        for (const std::int64_t row : {key, key + 1})
            EXPECT_EQ(db_->read("SELECT Importe FROM Montos WHERE Clave = ?1", row),
                      db_->read("SELECT Importe FROM Plano WHERE Clave = ?1", row))
                << value << (row == key ? " inserted" : " updated");
    }
}

// Values drawn from a fixed seed, of each kind the WHEN tells apart: whole numbers of every
// length, amounts of 4 decimals and a few units of the last place from them, halves of the fifth
// decimal, and any bit pattern of a double.
TEST_P(RoundingTriggers, DrawnValuesAreStoredAsThePlainTriggersStoreThem) {
    std::mt19937_64 draw(20261217);
    std::vector<Written> values;
    for (int i = 0; i < 3000; ++i) {
        const int digits = 1 + i % 19;
        std::uniform_int_distribution<std::int64_t> whole(0, digits == 19 ? std::numeric_limits<std::int64_t>::max()
                                                                         : static_cast<std::int64_t>(std::pow(10.0, digits)));
        const std::int64_t n = whole(draw) * (i % 2 ? -1 : 1);
        values.push_back(static_cast<double>(n));
        values.push_back(n);
        const double amount = static_cast<double>(n % 100000000000000) / 10000;
        values.push_back(amount);
        values.push_back(std::nextafter(amount, (i % 3 ? 1 : -1) * 1e300));
        values.push_back(amount + 0.00005);
        std::uint64_t bits = draw();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    db_->run("BEGIN");
    std::int64_t key = 0;
    for (const Written& value : values) expect_stored_alike(value, key += 2);
    db_->run("COMMIT");
}

// A database whose triggers have the plain form takes the server's at the next start, keeps its
// rows as they are (a value written while no trigger was there stays unrounded), and rounds as
// before from then on.
TEST_P(RoundingTriggers, ADatabaseWithThePlainTriggersTakesTheNewOnes) {
    const std::string made = items_named(*db_, "Montos rounds ");
    ASSERT_NE(made.find("% 1000000000000000"), std::string::npos) << made;
    db_->run("DROP TRIGGER \"Montos rounds inserts\"; DROP TRIGGER \"Montos rounds updates\"");
    db_->run("INSERT INTO Montos (Clave, Importe) VALUES (1, 0.123456)");
    make_plain(*db_, "Montos rounds inserts", plain_trigger("Montos", false));
    make_plain(*db_, "Montos rounds updates", plain_trigger("Montos", true));
    db_->run("INSERT INTO Montos (Clave, Importe) VALUES (2, 0.123456)");
    const std::string rows = "SELECT group_concat(Clave || ':' || quote(Importe), ' ') FROM Montos";
    const std::string before = db_->text(rows);
    ASSERT_EQ(before, "1:0.123456 2:0.1235");

    make_pool(settings(), schema())->acquire().create_missing_tables();
    EXPECT_EQ(items_named(*db_, "Montos rounds "), made);
    EXPECT_EQ(db_->text(rows), before);
    db_->run("INSERT INTO Montos (Clave, Importe) VALUES (3, 0.123456)");
    db_->run("UPDATE Montos SET Importe = 2.00005 WHERE Clave = 2");
    EXPECT_EQ(db_->text(rows), "1:0.123456 2:2.0001 3:0.1235");
}

INSTANTIATE_TEST_SUITE_P(Drivers, RoundingTriggers, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
