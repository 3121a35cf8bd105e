/*
 * Checks how SQL files whose comment lines hold directives such as @dataset, @command and @script
 * are parsed into items that are then looked up by kind and name. Short texts go through
 * parse_one, and the tests compare the SQL, parameters and slots given for SQLite and PostgreSQL,
 * or the error text of rejected input. One test parses two files together, and the last reads the
 * schema built into the program.
 */
#include "platform/data/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

// Wraps the text as a single file named test.sql, the name that the expected parse errors carry.
Schema parse_one(std::string_view text) {
    const std::vector<SchemaFile> files{{"test.sql", text}};
    return Schema::parse(files);
}

TEST(Schema, ParameterMarkersBecomePlaceholders) {
    struct Case {
        std::string_view sql;
        std::string_view sqlite;
        std::string_view postgresql;
        std::vector<std::string> parameters;
    };
    // Placeholders are numbered by first appearance, and a repeated name reuses its number
    // whatever its case: :A, :b, :a give 1, 2, 1 and the parameters A and b, in their first
    // spelling. A colon inside quotes or comments, in a :: cast or before a digit, as in a[1:2],
    // is no marker and stays as written.
    const Case cases[] = {
        {"SELECT 1 FROM T WHERE A = :A AND B = :b AND C = :a",
         "SELECT 1 FROM T WHERE A = ?1 AND B = ?2 AND C = ?1",
         "SELECT 1 FROM T WHERE A = $1 AND B = $2 AND C = $1", {"A", "b"}},
        {"SELECT ':No', \"x:y\", 'it''s :no' -- :No\n/* :No */ FROM T WHERE X::int = :Yes_2",
         "SELECT ':No', \"x:y\", 'it''s :no' -- :No\n/* :No */ FROM T WHERE X::int = ?1",
         "SELECT ':No', \"x:y\", 'it''s :no' -- :No\n/* :No */ FROM T WHERE X::int = $1", {"Yes_2"}},
        {"SELECT a[1:2] FROM T", "SELECT a[1:2] FROM T", "SELECT a[1:2] FROM T", {}},
    };
    for (const Case& c : cases) {
        const Schema schema = parse_one("-- @dataset X\n" + std::string(c.sql) + "\n");
        const SchemaItem& item = schema.dataset("X");
        // The newline added after the SQL is part of a dataset's statement, so the expected text
        // needs it too.
        EXPECT_EQ(item.statement(Driver::SQLite).sql, std::string(c.sqlite) + "\n") << c.sql;
        EXPECT_EQ(item.statement(Driver::PostgreSQL).sql, std::string(c.postgresql) + "\n") << c.sql;
        EXPECT_EQ(item.parameters(), c.parameters) << c.sql;
    }
}

TEST(Schema, DialectSectionsGiveEachDriverItsOwnText) {
    const Schema schema = parse_one(
        "-- @command Fija\n"
        "-- what it does\n"
        "-- @dialect sqlite\n"
        "UPDATE T SET B = :B\n"
        "-- @dialect postgresql\n"
        "UPDATE T SET A = :A, B = :B\n");
    const SchemaItem& item = schema.command("Fija");
    // The list joins both sections by first appearance: B from the SQLite text, then A, which only
    // the PostgreSQL text uses.
    EXPECT_EQ(item.parameters(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(item.statement(Driver::SQLite).sql, "UPDATE T SET B = ?1\n");
    EXPECT_EQ(item.statement(Driver::SQLite).slots, (std::vector<std::size_t>{0}));
    // Each driver numbers only the parameters its text uses.
    EXPECT_EQ(item.statement(Driver::PostgreSQL).sql, "UPDATE T SET A = $1, B = $2\n");
    // A slot is the index in parameters() of the value for each placeholder: $1 is A at index 1,
    // $2 is B at index 0.
    EXPECT_EQ(item.statement(Driver::PostgreSQL).slots, (std::vector<std::size_t>{1, 0}));
}

TEST(Schema, NamesAreKeptVerbatimAndFoundIgnoringCase) {
    // Spaces around the name are dropped while the one inside it stays, and a dataset and a
    // command may share a name.
    const Schema schema = parse_one(
        "-- @dataset  dbo Reporte.Detalle  \nSELECT 1\n"
        "-- @command dbo Reporte.Detalle\nDELETE FROM T\n");
    EXPECT_EQ(schema.dataset("dbo Reporte.Detalle").name(), "dbo Reporte.Detalle");
    EXPECT_EQ(schema.dataset("DBO REPORTE.DETALLE").name(), "dbo Reporte.Detalle");
    EXPECT_EQ(schema.command("dbo reporte.detalle").kind(), ItemKind::Command);
}

TEST(Schema, UnknownNamesAreNotFound) {
    const Schema schema = parse_one("-- @dataset Lista\nSELECT 1\n-- @command Borra\nDELETE FROM T\n");
    struct Case {
        std::function<void()> lookup;
        std::string message;
    };
    // Borra and Lista do exist, but as the other kind: a lookup must not fall through from
    // datasets to commands or back.
    const Case cases[] = {
        {[&] { schema.dataset("Nada"); }, "Dataset \"Nada\" not found in the schema"},
        {[&] { schema.dataset("Borra"); }, "Dataset \"Borra\" not found in the schema"},
        {[&] { schema.command("Lista"); }, "Command \"Lista\" not found in the schema"},
    };
    for (const Case& c : cases) {
        try {
            c.lookup();
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EDAException");
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Schema, MistakesNameTheFileAndLine) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"-- notes\n\nSELECT 1\n", "line 3: SQL text outside a dataset, command or script"},
        {"-- @dataset\nSELECT 1\n", "line 1: the dataset has no name"},
        {"-- @datset X\nSELECT 1\n", "line 1: unknown directive \"@datset\""},
        {"-- @dataset X\n-- @dialect mysql\nSELECT 1\n", "line 2: unknown dialect \"mysql\""},
        {"-- @dataset X\n-- @dialect sqlite\nSELECT 1\n", "line 1: \"X\" needs a section for each dialect"},
        {"-- @dataset X\nSELECT 1\n-- @dialect sqlite\nSELECT 2\n-- @dialect postgresql\nSELECT 3\n",
         "line 3: text before the first @dialect of \"X\""},
        {"-- @dataset X\n-- @dialect sqlite\nSELECT 1\n-- @dialect SQLite\nSELECT 2\n",
         "line 4: a second SQLite section"},
        {"-- @dataset X\n-- only a comment\n", "line 1: \"X\" has no SQL"},
        {"-- @dataset X\nSELECT 1\n-- @dataset x\nSELECT 2\n", "line 3: a second item named \"x\""},
        {"-- @dialect sqlite\n", "line 1: @dialect outside a dataset, command or script"},
        {"-- @upgrade 2\nUPDATE T SET A = 1;\n", "line 1: upgrade steps are numbered 1, 2, 3... in order: expected 1"},
        {"-- @upgrade 1\nUPDATE T SET A = 1;\n-- @upgrade 1\nUPDATE T SET A = 2;\n",
         "line 3: upgrade steps are numbered 1, 2, 3... in order: expected 2"},
    };
    for (const Case& c : cases) {
        try {
            parse_one(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Schema file test.sql " + std::string(c.message)) << c.text;
        }
    }
}

TEST(Schema, ScriptsKeepTheirOrderAndMayBeEmptyForOneDriver) {
    const std::vector<SchemaFile> files{
        {"tables.sql", "-- @script Uno\n-- @dialect sqlite\n-- @dialect postgresql\nCREATE X;\n"},
        {"otro.sql", "-- @script Dos\nCREATE TABLE IF NOT EXISTS T (A INTEGER);\nCREATE INDEX I ON T (A);\n"},
    };
    const Schema schema = Schema::parse(files);
    // Stops here on a wrong count, since the checks below index both scripts.
    ASSERT_EQ(schema.scripts().size(), 2u);
    EXPECT_EQ(schema.scripts()[0].name(), "Uno");
    EXPECT_EQ(schema.scripts()[0].statement(Driver::SQLite).sql, "");
    // Unlike a dataset's, a script's text loses its final newline.
    EXPECT_EQ(schema.scripts()[0].statement(Driver::PostgreSQL).sql, "CREATE X;");
    EXPECT_EQ(schema.scripts()[1].statement(Driver::SQLite).sql,
              "CREATE TABLE IF NOT EXISTS T (A INTEGER);\nCREATE INDEX I ON T (A);");
}

TEST(Schema, BuiltInSchemaHoldsTheKeyGenerator) {
    const Schema& schema = embedded_schema();
    EXPECT_EQ(schema.dataset("spFolio").parameters(), (std::vector<std::string>{"Campo", "Serie"}));
    ASSERT_FALSE(embedded_schema_files().empty());
    EXPECT_EQ(embedded_schema_files().front().name, "tables.sql");
    EXPECT_TRUE(std::any_of(schema.scripts().begin(), schema.scripts().end(),
                            [](const SchemaItem& script) { return script.name() == "Folio"; }));
}

}  // namespace
}  // namespace zelvantas::data
