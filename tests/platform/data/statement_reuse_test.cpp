// A connection keeps the statements of the schema's named items prepared: every run binds its own
// values, reads the database as it is now, and survives a failed run and a table that changed.
#include <gtest/gtest.h>

#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

using StatementReuse = DataLayerTest;

TEST_P(StatementReuse, EachRunBindsItsOwnValuesAndSeesOtherConnectionsWrites) {
    Connection reader = pool_->acquire();
    Connection writer = pool_->acquire();
    const auto total = [&] { return reader.dataset("Cuenta").open().as_integer("Total"); };
    const auto nombre = [&](const char* clave) {
        return reader.dataset("Busca").param("Clave", clave).open().as_text("Nombre");
    };
    EXPECT_EQ(total(), 0);
    writer.command("Inserta").param("Clave", "a").param("Nombre", "primero").execute();
    EXPECT_EQ(total(), 1);
    // The second insert leaves Nombre out: it is NULL, not the value the statement had last.
    writer.command("Inserta").param("Clave", "b").execute();
    EXPECT_EQ(nombre("a"), "primero");
    EXPECT_EQ(nombre("b"), "");
    EXPECT_EQ(total(), 2);
}

TEST_P(StatementReuse, AFailedRunLeavesTheStatementUsable) {
    Connection c = pool_->acquire();
    c.command("Inserta").param("Clave", "a").execute();
    EXPECT_THROW(c.command("Inserta").param("Clave", "A").execute(), Error);  // the same key
    c.command("Inserta").param("Clave", "b").execute();
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(), 2);
}

// Items of their own: a table whose columns change while the statement reading it is prepared.
const Schema& changing_schema() {
    static const char* const kText = R"sql(
-- @script Cambia
CREATE TABLE IF NOT EXISTS Cambia (A INTEGER)

-- @command Agrega
ALTER TABLE Cambia ADD COLUMN B INTEGER

-- @command Renombra
ALTER TABLE Cambia RENAME COLUMN B TO C

-- @command Llena
INSERT INTO Cambia (A) VALUES (1)

-- @dataset Todo
SELECT * FROM Cambia
)sql";
    static const Schema schema = Schema::parse(std::vector<SchemaFile>{{"cambia.sql", kText}});
    return schema;
}

TEST_P(StatementReuse, AStatementFollowsATableThatChanged) {
    auto pool = make_pool(settings(), changing_schema());
    Connection c = pool->acquire();
    c.create_missing_tables();
    c.command("Llena").execute();
    Dataset before = c.dataset("Todo");
    before.open();
    EXPECT_EQ(before.columns().size(), 1u);
    EXPECT_EQ(before.as_integer("A"), 1);
    c.command("Agrega").execute();
    Dataset after = c.dataset("Todo");
    after.open();
    ASSERT_EQ(after.columns().size(), 2u);
    EXPECT_EQ(after.as_integer("A"), 1);
    EXPECT_EQ(after.as_text("B"), "");  // the new column is found by its name
    // As many columns as before, under another name: the names are read again too.
    c.command("Renombra").execute();
    Dataset renamed = c.dataset("Todo");
    renamed.open();
    ASSERT_EQ(renamed.columns().size(), 2u);
    EXPECT_EQ(renamed.as_text("C"), "");
    EXPECT_THROW(renamed.as_text("B"), Error);
}

INSTANTIATE_TEST_SUITE_P(Drivers, StatementReuse, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
