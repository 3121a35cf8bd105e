// Bringing a database to the schema at start, on both drivers, with a small schema of the test's
// own: a fresh database, one made by an earlier schema, a step that makes a table again from its
// old columns, a step that fails, a database newer than the schema, and servers starting together.
#include "platform/data/schema_upgrade.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/system/error.hpp"
#include "support/driver_cases.hpp"
#include "support/test_database.hpp"

namespace zelvantas::data {
namespace {

// The first schema: one table, and no steps, so no version is recorded: the database is as one
// made before versions were.
constexpr const char* kFirstTables = R"(
-- @script Pieza
CREATE TABLE IF NOT EXISTS Pieza (
    PiezaID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(20) DEFAULT ''
);
)";

// The current schema: the table gained two columns, an index and a second table; step 1 copies
// the names into the new column, step 2 writes a mark that shows the steps ran in order.
constexpr const char* kCurrentTables = R"(
-- @script Pieza
CREATE TABLE IF NOT EXISTS Pieza (
    PiezaID INTEGER NOT NULL PRIMARY KEY,
    Nombre VARCHAR(20) DEFAULT '',
    Descripcion TEXT,
    Existencia INTEGER DEFAULT 7
);
CREATE INDEX IF NOT EXISTS Pieza_Existencia ON Pieza (Existencia);
-- @script Marca
CREATE TABLE IF NOT EXISTS Marca (Texto VARCHAR(40));
)";

constexpr const char* kSteps = R"(
-- @upgrade 1
UPDATE Pieza SET Descripcion = Nombre;
INSERT INTO Marca (Texto) VALUES ('uno');
-- @upgrade 2
UPDATE Marca SET Texto = Texto || ' dos';
)";

// A second step that fails after a first statement that succeeded.
constexpr const char* kFailingStep = R"(
-- @upgrade 1
UPDATE Pieza SET Descripcion = Nombre;
INSERT INTO Marca (Texto) VALUES ('uno');
-- @upgrade 2
UPDATE Marca SET Texto = 'a medias';
INSERT INTO NoExiste (Columna) VALUES (1);
)";

// A step written when Pieza had its first two columns, which makes the table again from them (as a
// step must on SQLite to change a column's type).
constexpr const char* kRebuildingStep = R"(
-- @upgrade 1
CREATE TABLE Pieza_upgrade (PiezaID INTEGER NOT NULL PRIMARY KEY, Nombre VARCHAR(20) DEFAULT '');
INSERT INTO Pieza_upgrade SELECT PiezaID, Nombre FROM Pieza;
DROP TABLE Pieza;
ALTER TABLE Pieza_upgrade RENAME TO Pieza;
)";

Schema schema_of(const std::string& text) {
    const std::vector<SchemaFile> files{{"test.sql", text}};
    return Schema::parse(files);
}

class SchemaUpgrade : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override {
        database_ = std::make_unique<testing::TestDatabase>(GetParam());
        if (!database_->available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    }

    // A server's start on the database with this schema; the lines it tells of its steps.
    std::vector<std::string> start(const Schema& schema) {
        std::vector<std::string> lines;
        make_pool(database_->settings(), schema)->acquire().create_missing_tables(
            [&](const std::string& line) { lines.push_back(line); });
        return lines;
    }

    // The rows of a query of one column named "v", as text.
    std::vector<std::string> read(const std::string& sql) {
        auto pool = make_pool(database_->settings(), schema_of(""));
        Connection c = pool->acquire();
        Dataset d = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "read", sql));
        std::vector<std::string> out;
        for (d.open(); !d.eof(); d.next()) out.push_back(d.as_text("v"));
        return out;
    }
    void run(const std::string& sql) {
        auto pool = make_pool(database_->settings(), schema_of(""));
        pool->acquire().command(SchemaItem::from_text(ItemKind::Command, "run", sql)).execute();
    }

    std::unique_ptr<testing::TestDatabase> database_;
};

TEST_P(SchemaUpgrade, AFreshDatabaseIsRecordedAtTheSchemasVersionWithoutRunningTheSteps) {
    EXPECT_TRUE(start(schema_of(std::string(kCurrentTables) + kSteps)).empty());  // no step ran, none told
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"2"});
    EXPECT_TRUE(read("SELECT Texto AS v FROM Marca").empty());
    // A second start changes nothing.
    EXPECT_TRUE(start(schema_of(std::string(kCurrentTables) + kSteps)).empty());
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"2"});
}

TEST_P(SchemaUpgrade, AnEarlierDatabaseGetsItsColumnsAndStepsAndKeepsItsRows) {
    start(schema_of(kFirstTables));  // a schema without steps records no version
    run("INSERT INTO Pieza (PiezaID, Nombre) VALUES (1, 'tuerca')");

    // Each step is told as it begins: a long first start shows where it is.
    EXPECT_EQ(start(schema_of(std::string(kCurrentTables) + kSteps)),
              (std::vector<std::string>{"Upgrading the database: step 1 of 2, to schema version 1",
                                        "Upgrading the database: step 2 of 2, to schema version 2"}));
    EXPECT_EQ(read("SELECT Nombre || '|' || Descripcion || '|' || Existencia AS v FROM Pieza"),
              std::vector<std::string>{"tuerca|tuerca|7"});
    EXPECT_EQ(read("SELECT Texto AS v FROM Marca"), std::vector<std::string>{"uno dos"});
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"2"});
    run("INSERT INTO Pieza (PiezaID, Nombre) VALUES (2, 'perno')");
    EXPECT_EQ(read("SELECT Existencia AS v FROM Pieza WHERE PiezaID = 2"), std::vector<std::string>{"7"});
}

TEST_P(SchemaUpgrade, AStepThatMakesATableAgainFromItsOldColumnsKeepsTheColumnsAndIndexesAddedSince) {
    start(schema_of(kFirstTables));
    run("INSERT INTO Pieza (PiezaID, Nombre) VALUES (1, 'tuerca')");

    start(schema_of(std::string(kCurrentTables) + kRebuildingStep));
    EXPECT_EQ(read("SELECT Nombre || '|' || COALESCE(Descripcion, '-') || '|' || Existencia AS v FROM Pieza"),
              std::vector<std::string>{"tuerca|-|7"});
    EXPECT_EQ(read(GetParam() == Driver::SQLite
                       ? "SELECT lower(name) AS v FROM sqlite_schema WHERE type = 'index' AND name = 'Pieza_Existencia'"
                       : "SELECT indexname AS v FROM pg_indexes "
                         "WHERE schemaname = current_schema() AND indexname = 'pieza_existencia'"),
              std::vector<std::string>{"pieza_existencia"});
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"1"});
}

TEST_P(SchemaUpgrade, AFailingStepLeavesTheStepBeforeItRecordedAndRunsAgainAtTheNextStart) {
    start(schema_of(kFirstTables));
    run("INSERT INTO Pieza (PiezaID, Nombre) VALUES (1, 'tuerca')");

    EXPECT_THROW(start(schema_of(std::string(kCurrentTables) + kFailingStep)), Error);
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"1"});
    EXPECT_EQ(read("SELECT Texto AS v FROM Marca"), std::vector<std::string>{"uno"});  // step 2 undone whole

    start(schema_of(std::string(kCurrentTables) + kSteps));
    EXPECT_EQ(read("SELECT Texto AS v FROM Marca"), std::vector<std::string>{"uno dos"});
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"2"});
}

TEST_P(SchemaUpgrade, ADatabaseNewerThanTheSchemaIsRefusedUntouched) {
    start(schema_of(std::string(kCurrentTables) + kSteps));
    try {
        start(schema_of(std::string(kFirstTables) + "-- @upgrade 1\nSELECT 1;\n"));
        ADD_FAILURE() << "a newer database was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDAException");
        EXPECT_STREQ(e.what(), "The database is of schema version 2, newer than this server's 1: it was "
                               "upgraded by a newer server");
    }
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"2"});
}

// Servers starting together on one database take turns: each start succeeds, the steps of an
// earlier database run once.
TEST_P(SchemaUpgrade, ServersStartingTogetherTakeTurns) {
    start(schema_of(kFirstTables));
    run("INSERT INTO Pieza (PiezaID, Nombre) VALUES (1, 'tuerca')");
    const Schema current = schema_of(std::string(kCurrentTables) + kSteps);
    std::vector<std::jthread> servers;
    for (int i = 0; i < 4; ++i)
        servers.emplace_back([&] {
            try {
                start(current);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    servers.clear();
    EXPECT_EQ(read("SELECT Texto AS v FROM Marca"), std::vector<std::string>{"uno dos"});
    EXPECT_EQ(read("SELECT Version AS v FROM SchemaVersion"), std::vector<std::string>{"2"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, SchemaUpgrade, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
