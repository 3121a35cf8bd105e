// Money columns (DECIMAL_REAL) keep 4 decimals on both drivers, also a column that a later start
// adds to an existing table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace zelvantas::data
