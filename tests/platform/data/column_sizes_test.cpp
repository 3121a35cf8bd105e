/*
 * Checks the lengths declared for VARCHAR columns, which are looked up by table and column name.
 * One test parses a small script text, which fixes the rules for what counts as a size; the other
 * asks the built-in schema for known columns, so a change to one of those columns has to be made
 * here as well. ColumnSizes is built from a parsed Schema alone, and no database is opened.
 */
#include "platform/data/column_sizes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

// The sizes come from the CREATE TABLE statements of the scripts, for either driver's text, and
// only from VARCHAR(n) columns; names ignore letter case.
TEST(ColumnSizes, AreReadFromTheScriptsTables) {
    // Each part tries one rule: a CREATE TABLE inside a comment does not count, NUMERIC(19, 4) has
    // a number that is no text length, and `varchar (5)` has small letters and a blank before its
    // bracket.
    const std::vector<SchemaFile> files{{"test.sql",
                                         "-- @script Uno\n"
                                         "-- A comment that says CREATE TABLE Nada (X VARCHAR(3))\n"
                                         "CREATE TABLE IF NOT EXISTS Uno (\n"
                                         "    UnoID INTEGER NOT NULL PRIMARY KEY,\n"
                                         "    Nombre VARCHAR(70) DEFAULT '', -- the name\n"
                                         "    Clave CITEXT COLLATE NOCASE,\n"
                                         "    Importe NUMERIC(19, 4),\n"
                                         "    Nota varchar (5)\n"
                                         ");\n"
                                         "CREATE INDEX IF NOT EXISTS Uno_Nombre ON Uno (Nombre);\n"
                                         "-- @script Dos\n"
                                         "-- @dialect sqlite\n"
                                         "-- @dialect postgresql\n"
                                         "CREATE TABLE Dos (Texto VARCHAR(200), PRIMARY KEY (Texto));\n"}};
    const ColumnSizes sizes(Schema::parse(files));
    EXPECT_EQ(sizes.of("Uno", "Nombre"), 70u);
    EXPECT_EQ(sizes.of("uno", "NOTA"), 5u);
    EXPECT_EQ(sizes.of("Dos", "Texto"), 200u);
    // Nombre, Nota and Texto. The exact count shows that nothing else was taken for a size.
    EXPECT_EQ(sizes.all().size(), 3u);
    // A missing size raises, whether the column has no VARCHAR length or the name is unknown, so
    // no caller can take it for a length of zero.
    for (const auto& [table, column] : {std::pair{"Uno", "Clave"}, {"Uno", "Importe"}, {"Uno", "Falta"}, {"Nada", "X"}})
        EXPECT_THROW(sizes.of(table, column), Error) << table << "." << column;
}

TEST(ColumnSizes, OfTheBuiltInSchema) {
    const ColumnSizes& sizes = embedded_schema().column_sizes();
    EXPECT_EQ(sizes.of("Movimiento", "Referencia"), 100u);
    EXPECT_EQ(sizes.of("Consumo", "CuentaContable"), 15u);
    EXPECT_EQ(sizes.of("Factura", "Comentarios"), 255u);
    EXPECT_EQ(sizes.of("Reporte", "CampoJoin"), 30u);
    EXPECT_EQ(sizes.of("Vehiculo", "NIP"), 8u);
}

}  // namespace
}  // namespace zelvantas::data
