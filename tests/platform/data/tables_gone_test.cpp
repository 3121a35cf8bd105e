// On SQLite, every way a table with date or money triggers goes away (an upgrade step making it
// again, a caller's SQL text dropping it or its trigger, a program without the server dropping it)
// leaves nothing that names it: a caller's next ALTER TABLE RENAME, which makes SQLite check the
// whole schema, works, and the triggers of the other tables still rewrite their rows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plain_sqlite.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/system/error.hpp"
#include "support/test_database.hpp"

namespace zelvantas::data {
namespace {

constexpr const char* kTablesButCobro = R"(
-- @script Pieza
CREATE TABLE IF NOT EXISTS Pieza (PiezaID INTEGER NOT NULL PRIMARY KEY, Alta TIMESTAMP, Precio DECIMAL_REAL);
-- @script Entrega
CREATE TABLE IF NOT EXISTS Entrega (EntregaID INTEGER NOT NULL PRIMARY KEY, Dia TIMESTAMP);
-- @script Nota
CREATE TABLE IF NOT EXISTS Nota (NotaID INTEGER NOT NULL PRIMARY KEY, Texto TEXT);
)";
constexpr const char* kCobro = R"(
-- @script Cobro
CREATE TABLE IF NOT EXISTS Cobro (CobroID INTEGER NOT NULL PRIMARY KEY, Importe DECIMAL_REAL);
)";
const std::string kTables = std::string(kTablesButCobro) + kCobro;

// A step that makes Pieza again, as a step changing a column's type on SQLite does.
constexpr const char* kRebuildingStep = R"(
-- @upgrade 1
CREATE TABLE Pieza_upgrade (PiezaID INTEGER NOT NULL PRIMARY KEY, Alta TIMESTAMP, Precio DECIMAL_REAL);
INSERT INTO Pieza_upgrade SELECT PiezaID, Alta, Precio FROM Pieza;
DROP TABLE Pieza;
ALTER TABLE Pieza_upgrade RENAME TO Pieza;
)";

class SqliteTables : public ::testing::Test {
public:
    // A server's start on the database.
    void start(const std::string& schema) {
        const std::vector<SchemaFile> files{{"tables.sql", schema}};
        make_pool(database_->settings(), Schema::parse(files))->acquire().create_missing_tables();
    }
    // A caller's SQL text, run as the server runs such texts.
    void run(const std::string& sql) {
        auto pool = make_pool(database_->settings(), Schema::parse({}));
        pool->acquire()
            .dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql))
            .open_outside({false, std::chrono::seconds(10)});
    }
    PlainConnection& plain() { return *plain_; }

protected:
    void SetUp() override {
        database_ = std::make_unique<testing::TestDatabase>(Driver::SQLite);
        start(kTables);
        plain_ = std::make_unique<PlainConnection>(database_->settings().database);
    }

    std::unique_ptr<testing::TestDatabase> database_;
    std::unique_ptr<PlainConnection> plain_;
};

struct Case {
    const char* name;
    std::function<void(SqliteTables&)> gone;
    // The tables there after, whose rows the triggers rewrite.
    std::vector<std::string> rewritten;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TablesGone : public SqliteTables, public ::testing::WithParamInterface<Case> {};

// A row out of form written to each table, and what it keeps.
struct RowOutOfForm {
    const char* insert;
    const char* read;
    const char* expected;
};
const std::map<std::string, RowOutOfForm> kWrites = {
    {"Pieza",
     {"INSERT INTO Pieza (PiezaID, Alta, Precio) VALUES (1, '2026-06-15', 1.23456)",
      "SELECT Alta || ' ' || Precio FROM Pieza", "2026-06-15 00:00:00.000 1.2346"}},
    {"Entrega",
     {"INSERT INTO Entrega (EntregaID, Dia) VALUES (1, '2026-06-15T08:30')", "SELECT Dia FROM Entrega",
      "2026-06-15 08:30:00.000"}},
    {"Cobro", {"INSERT INTO Cobro (CobroID, Importe) VALUES (1, 0.00005)", "SELECT Importe FROM Cobro", "0.0001"}},
};

TEST_P(TablesGone, LeaveNothingThatNamesThem) {
    GetParam().gone(*this);
    run("ALTER TABLE Nota RENAME TO Apunte");
    run("ALTER TABLE Apunte RENAME TO Nota");
    // Every view of a trigger's rewriting with its trigger.
    EXPECT_EQ(plain().text("SELECT group_concat(name) FROM sqlite_schema AS v WHERE type = 'view' AND NOT EXISTS "
                           "(SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name || ' row' = v.name)"),
              "");
    for (const std::string& table : GetParam().rewritten) {
        const RowOutOfForm& w = kWrites.at(table);
        run(w.insert);
        EXPECT_EQ(plain().text(w.read), w.expected) << table;
    }
}

// The views of the triggers' rewriting and the triggers on them, whose loss would fail the writes
// of their table, are the database's own.
TEST_F(SqliteTables, ACallerCannotDropOrTriggerTheRewritingViews) {
    for (const char* sql :
         {"DROP VIEW \"Entrega dates on insert row\"", "DROP VIEW \"ENTREGA DATES ON UPDATE ROW\"",
          "DROP TRIGGER \"Cobro rounds inserts rewrite\"",
          "CREATE TRIGGER Otra INSTEAD OF INSERT ON \"Cobro rounds updates row\" BEGIN SELECT 1; END"})
        EXPECT_THROW(run(sql), Error) << sql;
    for (const char* table : {"Entrega", "Cobro"}) {
        const RowOutOfForm& w = kWrites.at(table);
        run(w.insert);
        EXPECT_EQ(plain().text(w.read), w.expected) << table;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TablesGone,
    ::testing::Values(
        Case{"AStepMakingATableAgain",
             [](SqliteTables& t) {
                 t.start(std::string(kTables) + kRebuildingStep);
                 // The step's table takes the triggers that rewrite apart again.
                 EXPECT_EQ(t.plain().text("SELECT count(*) FROM sqlite_schema "
                                          "WHERE type = 'view' AND name LIKE 'Pieza %'"),
                           "4");
             },
             {"Pieza", "Entrega", "Cobro"}},
        Case{"ACallerDroppingADatedTable", [](SqliteTables& t) { t.run("DROP TABLE Entrega"); }, {"Pieza", "Cobro"}},
        Case{"ACallerDroppingAMoneyTable", [](SqliteTables& t) { t.run("DROP TABLE Cobro"); }, {"Pieza", "Entrega"}},
        Case{"ACallerRenamingADatedTable",
             [](SqliteTables& t) {
                 t.run("ALTER TABLE Entrega RENAME TO Envio");
                 t.run("ALTER TABLE Envio RENAME TO Entrega");
             },
             {"Pieza", "Entrega", "Cobro"}},
        // Pieza is made again at the start, Cobro is not.
        Case{"AProgramWithoutTheServerDroppingTablesBeforeAStart",
             [](SqliteTables& t) {
                 t.plain().run("DROP TABLE Pieza; DROP TABLE Cobro");
                 t.start(kTablesButCobro);
             },
             {"Pieza", "Entrega"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvantas::data
