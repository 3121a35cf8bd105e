// UpdateData on both drivers: the report definitions changed through their business processor,
// all or nothing.
#include <gtest/gtest.h>

#include "generic_fixture.hpp"
#include "platform/data/delta.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

using namespace std::string_literals;

// The one processor these tests hand to UpdateData. Its second string is the command name that the
// missing-field message quotes further down.
const generic::BusinessProcessor kReporte{"dbo Reporte", "Insert_dbo Reporte", "Update_dbo Reporte",
                                          "Delete_dbo Reporte", "Reporte"};

// `count` times "ñ", two bytes and one character each.
std::string enes(std::size_t count) {
    std::string text;
    // size() counts bytes, so enes(30) has size 60 and enes(31) has 62. A limit of 30 measured in
    // bytes would refuse both, while one measured in characters refuses only the second.
    for (std::size_t i = 0; i < count; ++i) text += "ñ";
    return text;
}

// report() fills its values in this order, and reports() expects the dataset to come back with
// exactly these columns, so a change here must be made in report() too.
const std::vector<Column> kReportColumns = {
    {"Nombre", FieldType::Text, 0},   {"SQL1", FieldType::Text, 0},      {"SQL2", FieldType::Text, 0},
    {"Template", FieldType::Text, 0}, {"CampoJoin", FieldType::Text, 30},
};

// A row in the order of kReportColumns. SQL2 is left null and Template is fixed, so tests vary
// only the key, SQL1 and CampoJoin, which is null unless given.
std::vector<Value> report(std::string nombre, std::string sql1, Value campo = Value{}) {
    return {std::move(nombre), std::move(sql1), Value{}, "<plantilla/>"s, std::move(campo)};
}

// Every test starts from two rows, VENTAS and SALDOS, written through the same call that is under
// test. Within the fixture the plain name UpdateData means this class, which is why the function
// is called as generic::UpdateData.
class UpdateData : public GenericTest {
protected:
    void SetUp() override {
        GenericTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // seeding would still run for a skipped test.
        if (IsSkipped()) return;
        apply({{ChangeKind::Insert, {}, report("VENTAS", "SELECT 1")},
               {ChangeKind::Insert, {}, report("SALDOS", "SELECT 2", "ClienteID"s)}});
    }

    // Sends the changes as a delta of a single table and returns the answer undecoded. An Error
    // from UpdateData passes through to the caller, which the failure cases rely on.
    std::string apply(std::vector<Change> changes, std::vector<Column> columns = kReportColumns,
                      std::string table = "dbo Reporte") {
        const std::vector<TableDelta> delta = {{std::move(table), std::move(columns), std::move(changes)}};
        Connection c = pool_->acquire();
        return generic::UpdateData(c, write_delta(delta), std::span(&kReporte, 1));
    }

    std::vector<std::vector<Value>> reports() {
        Connection c = pool_->acquire();
        TableRequestInfo by_name;
        // Sorting by name lets tests compare whole row lists without depending on the order in
        // which the database happens to return rows.
        by_name.sorting.field_name = "Nombre";
        const std::vector<std::string> names = {"dbo Reporte"};
        const std::vector<TableRequestInfo> requests = {by_name};
        const Table table = read_row_stream(generic::GetData(c, names, requests)).at(0);
        EXPECT_EQ(table.columns, kReportColumns);
        return table.rows;
    }

    using TableRequestInfo = generic::TableRequestInfo;
};

TEST_P(UpdateData, InsertsUpdatesAndDeletesByKeyAndAnswersWhatItApplied) {
    // The stored key is VENTAS and the update asks for "ventas", so keys match regardless of case.
    // The delete carries an SQL1 that differs from the stored "SELECT 2" and must still find its
    // row.
    const std::vector<Change> changes = {
        {ChangeKind::Update, report("ventas", "SELECT 1"), report("VENTAS 2024", "SELECT 10", "Folio"s)},
        {ChangeKind::Delete, report("SALDOS", "ignored: only the key finds the row"), {}},
        {ChangeKind::Insert, {}, report("CUPONES", "SELECT 3")},
    };
    const std::string answer = apply(changes);
    // The answer is itself a delta, equal to the one sent, with the old values included, even the
    // SQL1 text that played no part in finding the row.
    EXPECT_EQ(read_delta(answer), (std::vector<TableDelta>{{"dbo Reporte", kReportColumns, changes}}));
    EXPECT_EQ(reports(), (std::vector<std::vector<Value>>{report("CUPONES", "SELECT 3"),
                                                           report("VENTAS 2024", "SELECT 10", "Folio"s)}));
}

TEST_P(UpdateData, AFailedDeltaChangesNothing) {
    const auto before = reports();
    const auto plus = [](std::vector<Column> columns, Column extra) {
        columns.push_back(std::move(extra));
        return columns;
    };
    const auto insert = [](std::vector<Value> values) { return Change{ChangeKind::Insert, {}, std::move(values)}; };
    std::vector<Column> wrong_type = kReportColumns;
    // Index 1 is SQL1, which the dataset holds as Text.
    wrong_type[1].type = FieldType::Integer;
    // Valid on its own: when paired with a failing second change, a NUEVO row left behind would
    // show that the first was not undone.
    const Change insert_new = insert(report("NUEVO", "SELECT 4"));

    struct Case {
        std::string table;
        std::vector<Column> columns;
        std::vector<Change> changes;
        std::string message;  // "" for the database's own
    };
    // The key "saldos " collides with the stored SALDOS, so case and the trailing blank do not
    // make a key different. In the case that lacks SQL2, the columns skip index 2 and the row has
    // four values to match.
    const Case cases[] = {
        // In each of the first four the first change is applied, then the second fails: both are undone.
        {"dbo Reporte", kReportColumns, {insert_new, insert(report("saldos ", "same key"))}, ""},
        {"dbo Reporte", kReportColumns, {insert_new, insert({Value{}, "no key"s, Value{}, Value{}, Value{}})}, ""},
        {"dbo Reporte", kReportColumns, {insert_new, {ChangeKind::Update, report("NADIE", ""), report("NADIE", "")}},
         "Change 2 of \"dbo Reporte\" (update) affected 0 rows instead of 1; no change was applied"},
        {"dbo Reporte", kReportColumns, {insert_new, {ChangeKind::Delete, report("NADIE", ""), {}}},
         "Change 2 of \"dbo Reporte\" (delete) affected 0 rows instead of 1; no change was applied"},
        {"Tipos", type_columns(), {{ChangeKind::Delete, type_rows()[0], {}}}, "The dataset \"Tipos\" cannot be updated"},
        {"dbo Nadie", kReportColumns, {insert_new}, "Dataset \"dbo Nadie\" not found in the schema"},
        {"dbo Reporte", {kReportColumns[0], kReportColumns[1], kReportColumns[3], kReportColumns[4]},
         {insert({"X"s, "S"s, "T"s, Value{}})},
         "The delta of \"dbo Reporte\" lacks the field \"SQL2\" that \"Insert_dbo Reporte\" needs"},
        {"dbo Reporte", wrong_type, {insert({"X"s, std::int64_t{5}, Value{}, Value{}, Value{}})},
         "The field \"SQL1\" of \"dbo Reporte\" is Text, not Integer"},
        {"dbo Reporte", plus(kReportColumns, {"Nada", FieldType::Text, 0}),
         {insert({"X"s, Value{}, Value{}, Value{}, Value{}, "x"s})}, "The dataset \"dbo Reporte\" has no field \"Nada\""},
        {"dbo Reporte", plus(kReportColumns, kReportColumns[0]), {insert({"X"s, Value{}, Value{}, Value{}, Value{}, "Y"s})},
         "The delta of \"dbo Reporte\" names the field \"Nombre\" twice"},
        // CampoJoin is VARCHAR(30): 31 characters are refused on both databases, counted as characters.
        {"dbo Reporte", kReportColumns, {insert_new, insert(report("LARGO", "SELECT 5", enes(31)))},
         "Change 2 of \"dbo Reporte\": the field \"CampoJoin\" has 31 characters, more than the 30 it may have; "
         "no change was applied"},
        {"dbo Reporte", kReportColumns,
         {{ChangeKind::Update, report("VENTAS", "SELECT 1"), report("VENTAS", "SELECT 1", std::string(31, 'x'))}},
         "Change 1 of \"dbo Reporte\": the field \"CampoJoin\" has 31 characters, more than the 30 it may have; "
         "no change was applied"},
    };
    for (const Case& k : cases) {
        try {
            apply(k.changes, k.columns, k.table);
            ADD_FAILURE() << "applied: " << k.message;
        } catch (const Error& e) {
            // An empty message stands for a refusal worded by the database, which differs between
            // drivers, so only the Error and the unchanged rows are checked.
            if (!k.message.empty()) {
                EXPECT_EQ(std::string(e.what()), k.message);
            }
        }
        // All cases run against the same two rows and `before` is never refreshed, so a change
        // that slips through makes the later comparisons fail as well.
        EXPECT_EQ(reports(), before) << k.message;
    }
    // Exactly 30 characters fit.
    apply({insert(report("JUSTO", "SELECT 6", enes(30)))});
    EXPECT_EQ(reports().size(), before.size() + 1);
}

TEST_P(UpdateData, MalformedDeltaChangesNothing) {
    const auto before = reports();
    // The first change is whole and applied before the cut end of the second is met.
    const std::vector<TableDelta> delta = {{"dbo Reporte",
                                            kReportColumns,
                                            {{ChangeKind::Delete, report("VENTAS", ""), {}},
                                             {ChangeKind::Delete, report("SALDOS", ""), {}}}}};
    std::string bytes = write_delta(delta);
    bytes.pop_back();
    // The call is made directly because apply() can only send a delta that is complete.
    Connection c = pool_->acquire();
    try {
        generic::UpdateData(c, bytes, std::span(&kReporte, 1));
        FAIL() << "applied";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDAException");
        // rfind with position 0 tests for a prefix: the place where the data ended, which follows
        // it, is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid delta: the data ends inside", 0), 0u) << e.what();
    }
    // `c` is still held here, so reports() needs a second connection from the pool.
    EXPECT_EQ(reports(), before);
}

INSTANTIATE_TEST_SUITE_P(Drivers, UpdateData, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
