// A member's recorded work, run again after another member's failure, stands only when each of
// its statements gives what it first gave. Outcomes that differ by little (a sign, a byte moved
// to the next field, a trailing zero byte, a value's kind, the columns' names) must not pass for
// the same.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_member_record.hpp"

namespace zelvantas::data {
namespace {

class SqliteMemberRecord : public DataLayerTest {
protected:
    struct Case {
        const char* name;
        std::vector<Value> first;  // the row the work first read
        std::vector<Value> then;   // the row it reads when it runs again
        const char* change = "";   // a change of the table before it runs again
        bool stands = false;
    };

    // Records the table's rows read by a fresh and by a kept statement over `first`, and runs
    // each record again over `then`: whether each stood. The table's columns are declared (BLOB
    // keeps each value as it is given) or computed, whose kinds each result takes from its values.
    std::vector<bool> stands(const Case& c) {
        std::vector<bool> stood;
        for (const char* columns : {"A BLOB, B BLOB", "A, B"}) {
            const auto session = open_sqlite_writer(settings());
            session->run_script("DROP TABLE IF EXISTS Registro; CREATE TABLE Registro (" + std::string(columns) + ")");
            put(*session, c.first);
            const std::string read = "SELECT * FROM Registro";
            std::vector<MemberRecord> records(2);
            session->begin();
            RecordingSession(connection_of(*session), records[0]).run(read, {});
            RecordingSession(connection_of(*session), records[1]).run_prepared(read, {});
            session->rollback();
            if (*c.change) session->run_script(c.change);
            put(*session, c.then);
            for (const MemberRecord& record : records) {
                session->begin();
                stood.push_back(run_again(*session, record, "de_nuevo"));
                session->rollback();
            }
        }
        return stood;
    }

private:
    static std::function<Session&()> connection_of(Session& session) {
        return [&session]() -> Session& { return session; };
    }
    static void put(Session& session, const std::vector<Value>& row) {
        session.run("DELETE FROM Registro", {});
        session.run("INSERT INTO Registro (A, B) VALUES (?1, ?2)", row);
    }
};

TEST_P(SqliteMemberRecord, WorkStandsOnlyWhereEveryStatementGivesWhatItGave) {
    const Value null;
    const auto text = [](const char* t) { return Value(std::string(t)); };
    const auto integer = [](std::int64_t n) { return Value(n); };
    const Case cases[] = {
        {"the same row", {text("abc"), integer(1)}, {text("abc"), integer(1)}, "", true},
        {"a column added", {text("abc"), null}, {text("abc"), null},
         "ALTER TABLE Registro ADD COLUMN C", false},
        {"both signs turned", {Value(1.5), Value(-2.25)}, {Value(-1.5), Value(2.25)}},
        {"values swapped", {text("x"), text("y")}, {text("y"), text("x")}},
        {"a byte moved to the next field", {text("abcdefgh"), text("i")}, {text("abcdefghi"), text("")}},
        {"a trailing zero byte", {text("ab"), null}, {Value(std::string("ab\0", 3)), null}},
        {"a value at a word's end", {text("abcdefgh"), null}, {text("abcdefgi"), null}},
        {"the last of seven bytes", {text("abcdefg"), null}, {text("abcdefh"), null}},
        {"two of seven bytes swapped", {text("abcdefg"), null}, {text("abcdegf"), null}},
        {"the first of seven bytes", {text("abcdefg"), null}, {text("xbcdefg"), null}},
        {"a number and its text", {integer(7), null}, {text("7"), null}},
        {"a whole number and a double of its bits", {integer(std::bit_cast<std::int64_t>(1.0)), null},
         {Value(1.0), null}},
        {"zero and NULL", {integer(0), null}, {null, null}},
        {"empty text and NULL", {text(""), null}, {null, null}},
        // The row read again is the same: the values stay in their places, under each other's name.
        {"the columns' names swapped", {text("a"), text("b")}, {text("b"), text("a")},
         "ALTER TABLE Registro RENAME COLUMN A TO X; ALTER TABLE Registro RENAME COLUMN B TO A; "
         "ALTER TABLE Registro RENAME COLUMN X TO B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stands(c), std::vector<bool>(4, c.stands));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqliteMemberRecord, ::testing::Values(Driver::SQLite), testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
