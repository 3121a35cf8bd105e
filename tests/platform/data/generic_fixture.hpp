/*
 * Seeds a table through the data layer and holds, written out by hand, what reading it must give.
 * The schema built here supplies the table, the insert command and the dataset; the set-up runs
 * the insert twice, and tests compare what they read with the expected columns and rows. These
 * pieces have to agree: a change to a column, its order or a seeded value must be made in the SQL,
 * the insert and the expected data together.
 */
#pragma once
// A test database with the built-in schema and a table of every field type, with its rows read
// back as the data layer gives them.
#include <string>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::data {

// Parsed once, on first use, and shared by reference from then on. The test's own SQL is added
// after the embedded files, and its dialect sections differ where the drivers do: BLOB against
// BYTEA, and the way a literal of bytes is written.
inline const Schema& types_schema() {
    static const char* const kText = R"sql(
-- @script Tipos
-- @dialect sqlite
CREATE TABLE IF NOT EXISTS Tipos (
    Orden INTEGER NOT NULL PRIMARY KEY, Entero INTEGER, Grande BIGINT, Importe DOUBLE PRECISION,
    Texto VARCHAR(40), Fecha TIMESTAMP, Logico BOOLEAN, Datos BLOB);
-- @dialect postgresql
CREATE TABLE IF NOT EXISTS Tipos (
    Orden INTEGER NOT NULL PRIMARY KEY, Entero INTEGER, Grande BIGINT, Importe DOUBLE PRECISION,
    Texto VARCHAR(40), Fecha TIMESTAMP, Logico BOOLEAN, Datos BYTEA);

-- @command InsertaTipos
-- @dialect sqlite
INSERT INTO Tipos VALUES (:Orden, :Entero, :Grande, :Importe, :Texto, :Fecha, :Logico,
                          CASE WHEN :ConDatos = 1 THEN X'00FF0A27' END)
-- @dialect postgresql
INSERT INTO Tipos VALUES (:Orden, :Entero, :Grande, :Importe, :Texto, :Fecha, :Logico,
                          CASE WHEN :ConDatos = 1 THEN '\x00ff0a27'::bytea END)

-- @dataset Tipos
SELECT Orden AS "Orden", Entero AS "Entero", Grande AS "Grande", Importe AS "Importe",
       Texto AS "Texto", Fecha AS "Fecha", Logico AS "Logico", Datos AS "Datos"
FROM Tipos WHERE Orden >= :Desde ORDER BY Orden;
)sql";
    static const Schema schema = [] {
        std::vector<SchemaFile> files(embedded_schema_files().begin(), embedded_schema_files().end());
        files.push_back({"tipos.sql", kText});
        return Schema::parse(files);
    }();
    return schema;
}

// The two rows that every test starts with: one of every value, one of NULLs.
class GenericTest : public DataLayerTest {
protected:
    const Schema& schema() const override { return types_schema(); }

    void SetUp() override {
        DataLayerTest::SetUp();
        // A skip in the base class returns only from the base's SetUp, so without this check the
        // code below would go on to use the pool.
        if (IsSkipped()) return;
        Connection c = pool_->acquire();
        // Values at the edges of their types: the smallest 32-bit integer, written as a
        // subtraction because 2147483648 does not fit an int, and 2^53 + 1, which a double cannot
        // hold and would turn into 9007199254740992.
        c.command("InsertaTipos")
            .param("Orden", 1)
            .param("Entero", std::int64_t{-2147483647 - 1})
            .param("Grande", std::int64_t{9007199254740993})
            .param("Importe", 1234.5678)
            .param("Texto", "José \"Ñandú\" ' ; --")
            .param("Fecha", DateTime{kFecha})
            .param("Logico", true)
            .param("ConDatos", 1)
            .execute();
        // The parameters not given here are stored as NULL, and ConDatos = 0 makes the CASE, which
        // has no ELSE, give NULL for Datos.
        c.command("InsertaTipos").param("Orden", 2).param("ConDatos", 0).execute();
    }

    static inline const double kFecha = to_ole_date({2024, 2, 29, 13, 45, 30, 250});

    static const std::vector<Column>& type_columns() {
        static const std::vector<Column> columns = {
            {"Orden", FieldType::Integer, 0},  {"Entero", FieldType::Integer, 0},
            {"Grande", FieldType::LargeInt, 0}, {"Importe", FieldType::Double, 0},
            {"Texto", FieldType::Text, 40},     {"Fecha", FieldType::DateTime, 0},
            {"Logico", FieldType::Boolean, 0},  {"Datos", FieldType::Blob, 0},
        };
        return columns;
    }

    static std::vector<std::vector<Value>> type_rows() {
        using namespace std::string_literals;
        // The date is expected as a plain double and the boolean as the integer 1. The s suffix
        // matters for the blob: it keeps the leading zero byte, giving the four bytes 00 FF 0A 27
        // that the insert writes.
        return {
            {std::int64_t{1}, std::int64_t{-2147483647 - 1}, std::int64_t{9007199254740993}, 1234.5678,
             "José \"Ñandú\" ' ; --"s, kFecha, std::int64_t{1}, "\0\xff\n'"s},
            {std::int64_t{2}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}},
        };
    }

    Table types_table(std::string name = "Tipos") const { return {std::move(name), type_columns(), type_rows()}; }
};

}  // namespace zelvantas::data
