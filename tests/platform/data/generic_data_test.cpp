// Rows through the row stream on both drivers: datasets, GetData and the SQL operations.
#include <gtest/gtest.h>

#include <functional>

#include "generic_fixture.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

using namespace std::string_literals;
using generic::TableRequestInfo;

using GenericData = GenericTest;

// Runs `action` and returns the error it throws ("" when it throws none).
template <typename Action>
std::string error_of(Action action, std::string* kind = nullptr) {
    // Only an Error is caught here: an exception of another type leaves this helper and fails the
    // test that called it.
    try {
        action();
    } catch (const Error& e) {
        // Written only when an Error arrives, so a caller that starts with an empty string can
        // tell "nothing thrown" from a kind.
        if (kind) *kind = e.kind();
        return e.what();
    }
    return "";
}

// Reads the fixture's two rows through the Tipos dataset, with Desde = 1 so that its filter Orden
// >= :Desde keeps both. The table read is then written as a row stream and read again, which must
// give the same single table: columns, NULLs and the blob's zero byte included.
TEST_P(GenericData, DatasetGivesItsColumnsAndTypedRows) {
    Connection c = pool_->acquire();
    Dataset d = c.dataset("Tipos");
    d.param("Desde", 1).open();
    EXPECT_EQ(d.columns(), type_columns());
    EXPECT_EQ(d.describe(), type_columns());  // the same without running it
    const Table table = read_table(d, "Tipos");
    EXPECT_EQ(table, types_table());
    EXPECT_EQ(read_row_stream(write_row_stream(table)), std::vector<Table>{table});

    // A computed column has a type too: its values' on SQLite, the server's on PostgreSQL.
    Dataset count = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", "SELECT COUNT(*) AS n FROM Tipos"));
    count.open();
    EXPECT_EQ(count.columns()[0].type, FieldType::LargeInt);
}

// Names and requests are paired by position, and the tables come back in that order. The same
// dataset is asked for twice with different requests, so a parameter or row limit that leaked from
// one request into the next would show in the second table.
TEST_P(GenericData, GetDataGivesOneTablePerNameInOneStream) {
    Connection c = pool_->acquire();
    const std::vector<std::string> names = {"Tipos", "tipos", "dbo Reporte"};
    TableRequestInfo from_two;
    // Desde = 2 drops the row with Orden 1, which is why the expected table loses its first row
    // and keeps the one of NULLs.
    from_two.parameters = {{"Desde", std::int64_t{2}}};
    TableRequestInfo first_only;
    // A floating-point 1.0 is given for a parameter compared with an integer column. It still
    // matches both rows, so it is max_records = 1 that cuts the result to the first.
    first_only.parameters = {{"Desde", 1.0}};
    first_only.max_records = 1;
    const std::vector<TableRequestInfo> requests = {from_two, first_only, {}};

    const std::vector<Table> tables = read_row_stream(generic::GetData(c, names, requests));
    // Stops the test on a wrong count, since the lines below index the vector without a check.
    ASSERT_EQ(tables.size(), 3u);
    Table expected = types_table();
    expected.rows.erase(expected.rows.begin());
    EXPECT_EQ(tables[0], expected);
    expected = types_table();
    expected.rows.pop_back();
    EXPECT_EQ(tables[1], expected);  // named as the schema names it
    EXPECT_EQ(tables[2].name, "dbo Reporte");
    EXPECT_EQ(tables[2].rows.size(), 0u);

    // Without requests every row is read, parameters left NULL.
    const std::vector<std::string> report = {"dbo Reporte"};
    EXPECT_EQ(read_row_stream(generic::GetData(c, report, {})).at(0).columns.size(), 5u);
}

// Field names are matched without regard to case, but the columns come back spelt as the dataset
// spells them and in the order of the selection: "texto", "ORDEN" gives Texto, Orden. Descending
// order puts Orden 2, whose Texto is NULL, ahead of Orden 1.
TEST_P(GenericData, GetDataSelectsAndSortsByTheDatasetsFields) {
    Connection c = pool_->acquire();
    TableRequestInfo request;
    request.parameters = {{"Desde", std::int64_t{1}}};
    request.dynamic_select_field_names = {"texto", "ORDEN"};
    request.sorting = {"orden", generic::SortDirection::Descending};
    const std::vector<std::string> names = {"Tipos"};
    const std::vector<TableRequestInfo> requests = {request};
    const Table table = read_row_stream(generic::GetData(c, names, requests)).at(0);
    EXPECT_EQ(table.columns, (std::vector<Column>{{"Texto", FieldType::Text, 40}, {"Orden", FieldType::Integer, 0}}));
    EXPECT_EQ(table.rows, (std::vector<std::vector<Value>>{{Value{}, std::int64_t{2}},
                                                          {"José \"Ñandú\" ' ; --"s, std::int64_t{1}}}));
}

TEST_P(GenericData, GetDataRefusesWhatItCannotDoSafely) {
    Connection c = pool_->acquire();
    // Builds a request that differs from the default in one field, so the error can be put down to
    // that field alone.
    const auto request = [](auto change) {
        TableRequestInfo r;
        change(r);
        return r;
    };
    // One refused call, with the kind and the whole message expected from it. The refused name is
    // quoted back in the message as it was sent, quotes and SQL included.
    struct Case {
        std::string table;
        TableRequestInfo request;
        std::string kind;
        std::string message;
    };
    const Case cases[] = {
        {"spNoExiste", {}, "EDAException", "Dataset \"spNoExiste\" not found in the schema"},
        {"Tipos", request([](auto& r) { r.dynamic_select_field_names = {"Orden\" FROM Tipos; --"}; }),
         "EDAException", "Field \"Orden\" FROM Tipos; --\" not found in dataset \"Tipos\""},
        {"Tipos", request([](auto& r) { r.sorting.field_name = "1"; }), "EDAException",
         "Field \"1\" not found in dataset \"Tipos\""},
        {"Tipos", request([](auto& r) { r.user_filter = "Orden = 1"; }), "EDAException",
         "Filtering by SQL text has been disabled (UserFilter)"},
        {"Tipos", request([](auto& r) { r.where_clause = "<query/>"; }), "EDAException",
         "Dynamic where clauses are not supported (WhereClause)"},
        {"Tipos", request([](auto& r) { r.parameters = {{"Nada", std::int64_t{1}}}; }), "EDatabaseError",
         "Parameter 'Nada' not found"},
    };
    for (const Case& k : cases) {
        const std::vector<std::string> names = {k.table};
        const std::vector<TableRequestInfo> requests = {k.request};
        std::string kind;
        EXPECT_EQ(error_of([&] { generic::GetData(c, names, requests); }, &kind), k.message);
        EXPECT_EQ(kind, k.kind) << k.message;
    }
    const std::vector<std::string> two = {"Tipos", "Tipos"};
    // One default request against two names: pairing by position needs equal counts, and the
    // mismatch is an error, not a default for the second table.
    const std::vector<TableRequestInfo> one(1);
    EXPECT_EQ(error_of([&] { generic::GetData(c, two, one); }), "GetData was sent 1 table requests for 2 tables");
}

TEST_P(GenericData, SQLGetDataRunsTheCallersQuery) {
    Connection c = pool_->acquire();
    // The aliases are quoted because PostgreSQL folds unquoted names to lower case, and the
    // expected columns are spelt "Orden", "Entero" and so on. The closing semicolon is part of the
    // test: a single statement that ends in one is accepted.
    const std::string sql = "SELECT Orden AS \"Orden\", Entero AS \"Entero\", Grande AS \"Grande\", "
                            "Importe AS \"Importe\", Texto AS \"Texto\", Fecha AS \"Fecha\", "
                            "Logico AS \"Logico\", Datos AS \"Datos\" FROM Tipos ORDER BY Orden;";
    EXPECT_EQ(read_row_stream(generic::SQLGetData(c, sql, -1)), std::vector<Table>{types_table("")});
    Table first = types_table("");
    first.rows.pop_back();
    // The last argument is the where clause; a blank one counts as none, while "<where/>" is
    // refused in the test of refused SQL below.
    EXPECT_EQ(read_row_stream(generic::SQLGetDataEx(c, sql, 1, " ")), std::vector<Table>{first});
    first.rows.clear();
    EXPECT_EQ(read_row_stream(generic::SQLGetData(c, sql, 0)), std::vector<Table>{first});  // fields only
}

TEST_P(GenericData, SQLExecuteCommandCountsTheRowsItChanged) {
    Connection c = pool_->acquire();
    // Both rows count as changed, also the one whose Entero was NULL.
    EXPECT_EQ(generic::SQLExecuteCommand(c, "UPDATE Tipos SET Entero = 5"), 2);
    EXPECT_EQ(generic::SQLExecuteCommandEx(c, "DELETE FROM Tipos WHERE Orden = 2", ""), 1);
    EXPECT_EQ(generic::SQLExecuteCommand(c, "SELECT * FROM Tipos"), 0);
}

// Takes the table's contents as a stream before the cases and compares them again after each one,
// so a statement that ran in part would be seen at the case that caused it.
TEST_P(GenericData, RefusedOrFailingSQLChangesNothing) {
    Connection c = pool_->acquire();
    const std::string before = generic::SQLGetData(c, "SELECT * FROM Tipos ORDER BY Orden", -1);
    struct Case {
        // The lambdas capture the connection by reference, so they must run while it is alive, as
        // they do in the loop below.
        std::function<void()> run;
        std::string kind;
        std::string message;  // "" when the database gives its own
    };
    // The first two cases join a statement that is valid by itself to a second one. Had the first
    // part been run before the refusal, Entero would be 9 or the rows gone, and the comparison
    // with the earlier contents would fail.
    const Case cases[] = {
        {[&] { generic::SQLExecuteCommand(c, "UPDATE Tipos SET Entero = 9; DELETE FROM Tipos"); }, "EDatabaseError", ""},
        {[&] { generic::SQLGetData(c, "DELETE FROM Tipos; SELECT 1", -1); }, "EDatabaseError", ""},
        {[&] { generic::SQLExecuteCommand(c, "DELETE FROM NoExiste"); }, "EDatabaseError", ""},
        {[&] { generic::SQLExecuteCommand(c, "UPDATE Tipos SET Entero = 'x' || "); }, "EDatabaseError", ""},
        {[&] { generic::SQLGetData(c, "  -- nothing\n", -1); }, "EDAException", "The SQL text is empty"},
        {[&] { generic::SQLExecuteCommandEx(c, "DELETE FROM Tipos", "<where/>"); }, "EDAException",
         "Dynamic where clauses are not supported (aDynamicWhereXML)"},
        {[&] { generic::SQLGetDataEx(c, "DELETE FROM Tipos", -1, "<where/>"); }, "EDAException",
         "Dynamic where clauses are not supported (aDynamicWhereXML)"},
        {[&] { generic::ExecuteCommand(); }, "EDAException",
         "Execution of commands has been disabled (ExecuteCommand)"},
    };
    for (const Case& k : cases) {
        std::string kind;
        const std::string message = error_of(k.run, &kind);
        EXPECT_NE(message, "");
        // The database's own wording differs between drivers, so for those cases it is enough that
        // the message is not empty.
        if (!k.message.empty()) {
            EXPECT_EQ(message, k.message);
        }
        EXPECT_EQ(kind, k.kind) << message;
        // Reads on the same connection that has just failed, so an error must also leave it
        // usable: PostgreSQL refuses further statements in a transaction that has failed until it
        // is rolled back.
        EXPECT_EQ(generic::SQLGetData(c, "SELECT * FROM Tipos ORDER BY Orden", -1), before) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, GenericData, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
