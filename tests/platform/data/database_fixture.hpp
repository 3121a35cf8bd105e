#pragma once
// A test database on the driver of the test's parameter: the built-in schema and the test's own
// table and items, the tables created.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "support/driver_cases.hpp"
#include "support/test_database.hpp"

namespace zelvantas::data {

inline const Schema& test_schema() {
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

-- @dataset Claves
SELECT Clave FROM Prueba ORDER BY Clave

-- @dataset Cuenta
SELECT COUNT(*) AS Total FROM Prueba

-- @command Borra
DELETE FROM Prueba WHERE Cantidad > :Minimo

-- @command Falla
INSERT INTO NoExiste (Valor) VALUES (1)

-- @command Comienza
BEGIN

-- @dataset dbo Reporte.Detalle
SELECT COUNT(*) AS Total FROM Prueba WHERE Nombre = :Nombre
)sql";
    static const Schema schema = [] {
        std::vector<SchemaFile> files(embedded_schema_files().begin(), embedded_schema_files().end());
        files.push_back({"prueba.sql", kText});
        return Schema::parse(files);
    }();
    return schema;
}

class DatabaseTest : public ::testing::TestWithParam<Driver> {
protected:
    // The schema of the test's database; a suite with items of its own gives its own.
    virtual const Schema& schema() const { return test_schema(); }

    void SetUp() override {
        database_ = std::make_unique<testing::TestDatabase>(GetParam());
        if (!database_->available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
        pool_ = make_pool(database_->settings(), schema());
        pool_->acquire().create_missing_tables();
    }

    void insert(std::string_view clave, int cantidad = 0) {
        pool_->acquire().command("Inserta").param("Clave", clave).param("Cantidad", cantidad).execute();
    }
    int count() {
        Connection c = pool_->acquire();
        Dataset d = c.dataset("Cuenta");
        return d.open().as_integer("Total");
    }

    std::unique_ptr<testing::TestDatabase> database_;
    std::shared_ptr<Pool> pool_;
};

}  // namespace zelvantas::data
