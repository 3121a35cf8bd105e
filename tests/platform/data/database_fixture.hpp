/*
 * Joins a small set of test items to the built-in scripts and gives the tests a fixture that works
 * on the result. The SQL text is parsed once per test program, and the fixture hands the parsed
 * schema to its base class through schema(). The helpers borrow a connection from the pool for
 * each call, so a test can use them while it holds a connection of its own.
 */
#pragma once
// The data layer's tests run on the shared database fixture (support/database_test.hpp) with the
// built-in schema and a table and items of their own.
#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "support/database_test.hpp"

namespace zelvantas::data {

inline const Schema& test_schema() {
    // Falla is meant to fail, and tests look for NoExiste in its message, so no script may create
    // a table of that name.
    static const char* const kText = R"sql(
-- @script Prueba
CREATE TABLE IF NOT EXISTS Prueba (
    Clave CITEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    Nombre VARCHAR(100),
    Cantidad INTEGER,
    Importe DOUBLE PRECISION,
    Fecha TIMESTAMP,
    Activo INTEGER
);

-- @command Inserta
INSERT INTO Prueba (Clave, Nombre, Cantidad, Importe, Fecha, Activo)
VALUES (:Clave, :Nombre, :Cantidad, :Importe, :Fecha, :Activo)

-- @dataset Busca
SELECT Clave, Nombre, Cantidad, Importe, Fecha, Activo FROM Prueba WHERE Clave = :Clave

-- @dataset Repetidos
SELECT Nombre AS Dato, Clave AS dato, Cantidad FROM Prueba WHERE Clave = :Clave

-- @dataset Claves
SELECT Clave FROM Prueba ORDER BY Clave

-- @dataset Cuenta
SELECT COUNT(*) AS Total FROM Prueba

-- @command Borra
DELETE FROM Prueba WHERE Cantidad > :Minimo

-- @command Falla
INSERT INTO NoExiste (Valor) VALUES (1)

-- @dataset FallaAlLeer
-- @dialect sqlite
SELECT json('x') AS Valor FROM Prueba
-- @dialect postgresql
SELECT CAST('x' AS json) AS Valor FROM Prueba

-- @command Comienza
BEGIN

-- @script PruebaBinaria
CREATE TABLE IF NOT EXISTS PruebaBinaria (
    Clave INTEGER NOT NULL PRIMARY KEY,
    Datos BLOB
);

-- @command InsertaBinario
INSERT INTO PruebaBinaria (Clave, Datos) VALUES (:Clave, :Datos)

-- @dataset BuscaBinario
SELECT Datos, length(Datos) AS Largo FROM PruebaBinaria WHERE Clave = :Clave

-- @dataset dbo Reporte.Detalle
SELECT COUNT(*) AS Total FROM Prueba WHERE Nombre = :Nombre
)sql";
    // Parsed on the first call and then shared by every test that asks for it.
    static const Schema schema = [] {
        std::vector<SchemaFile> files(embedded_schema_files().begin(), embedded_schema_files().end());
        files.push_back({"prueba.sql", kText});
        return Schema::parse(files);
    }();
    return schema;
}

class DataLayerTest : public testing::DatabaseTest {
protected:
    const Schema& schema() const override { return test_schema(); }

    // Sets only the key and Cantidad, leaving the other columns NULL. No transaction is opened, so
    // the row is stored at once.
    void insert(std::string_view clave, int cantidad = 0) {
        pool_->acquire().command("Inserta").param("Clave", clave).param("Cantidad", cantidad).execute();
    }
    // The dataset is declared after its connection and so is destroyed before it.
    int count() {
        Connection c = pool_->acquire();
        Dataset d = c.dataset("Cuenta");
        return d.open().as_integer("Total");
    }
};

}  // namespace zelvantas::data
