// The row stream and delta formats on their own: exact bytes, round trips and refusals.
#include "platform/data/row_stream.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/data/delta.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::data {
namespace {

using namespace std::string_literals;

// Checks the binary row stream and delta formats at three levels: a byte string written out by
// hand fixes the layout, round trips show that reading gives back what was written, and damaged or
// mismatched input must raise an Error. The helpers every_type and sample_delta supply valid
// tables that the round trips compare and the refusal tests cut short or alter. No database is
// involved, so a failure here points at the formats and not at a driver. Rows carry no field names
// and match their columns by position alone, so changing this list means changing every row built
// on it.
const std::vector<Column> kEveryType = {
    {"Entero", FieldType::Integer, 0},  {"Grande", FieldType::LargeInt, 0},
    {"Importe", FieldType::Double, 0},  {"Texto", FieldType::Text, 40},
    {"Fecha", FieldType::DateTime, 0},  {"Logico", FieldType::Boolean, 0},
    {"Datos", FieldType::Blob, 0},
};

// The values sit at the edges of their types: 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so a LargeInt passed through floating point would come back changed. The blob begins with
// a zero byte, kept only because the s suffix takes the literal's full length. Empty Text and Blob
// values stand beside a row of NULLs, so the two must stay distinct.
Table every_type() {
    return {"Tipos",
            kEveryType,
            {
                {std::int64_t{std::numeric_limits<std::int32_t>::min()},
                 std::int64_t{std::numeric_limits<std::int64_t>::min()}, -0.5, "José ; --'"s, 45351.5,
                 std::int64_t{1}, "\0\xff\n'"s},
                {std::int64_t{std::numeric_limits<std::int32_t>::max()}, std::int64_t{9007199254740993},
                 std::numeric_limits<double>::max(), ""s, -1.25, std::int64_t{0}, ""s},
                std::vector<Value>(kEveryType.size()),  // every value NULL
            }};
}

TEST(RowStream, LayoutIsTheDocumentedOne) {
    const Table table{"T", {{"A", FieldType::Integer, 0}, {"B", FieldType::Text, 3}},
                      {{std::int64_t{7}, "hé"s}, {Value{}, Value{}}}};
    // Numbers are little-endian, and a text's length counts bytes: "hé" is 3 because é takes two
    // in UTF-8. A value starts with marker 1 and a NULL is the single byte 0. "A" and "B" are
    // literals of their own because they are hex digits: "\x00A" would be read as one escape.
    const std::string expected =
        "ZVRS\x01\x00"s                                       // magic, version 1
        "\x01\x00\x00\x00"s                                   // one table
        "\x01\x00\x00\x00T"s                                  // its name
        "\x02\x00\x00\x00"s                                   // two fields
        "\x01\x00\x00\x00" "A" "\x01" "\x00\x00\x00\x00"s     // A: Integer, size 0
        "\x01\x00\x00\x00" "B" "\x04" "\x03\x00\x00\x00"s     // B: Text, size 3
        "\x02\x00\x00\x00"s                                   // two rows
        "\x01\x07\x00\x00\x00" "\x01\x03\x00\x00\x00h\xc3\xa9"s  // 7, "hé"
        "\x00\x00"s;                                          // NULL, NULL
    EXPECT_EQ(write_row_stream(table), expected);
    EXPECT_EQ(read_row_stream(expected), std::vector<Table>{table});
}

TEST(RowStream, EveryTypeAndNullComeBackAsWritten) {
    // A table without fields is valid as long as it has no rows, and so is a table with an empty
    // name.
    const std::vector<Table> tables = {every_type(), Table{"Vacia", {}, {}}, Table{"", kEveryType, {}}};
    const std::vector<Table> back = read_row_stream(write_row_stream(tables));
    EXPECT_EQ(back, tables);
}

TEST(RowStream, WriterTypesDriverValues) {
    // PostgreSQL gives numbers and dates as text; the writer stores them in their field's type.
    const Table as_read{"T", kEveryType,
                        {{"-12"s, "9007199254740993"s, "1234.5678"s, std::int64_t{5}, "2024-02-29 13:45:30.25"s,
                          std::int64_t{1}, "\x01\x02"s}}};
    const std::vector<Table> back = read_row_stream(write_row_stream(as_read));
    // The field's type decides the conversion, in either direction: the integer 5 in the Text
    // field comes back as "5". The seconds' ".25" is a fraction, hence 250 milliseconds.
    const std::vector<Value> expected = {std::int64_t{-12}, std::int64_t{9007199254740993}, 1234.5678, "5"s,
                                         to_ole_date({2024, 2, 29, 13, 45, 30, 250}), std::int64_t{1},
                                         "\x01\x02"s};
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].rows[0], expected);
}

TEST(RowStream, WriterRefusesValuesThatDoNotFit) {
    const std::vector<Column> integer = {{"N", FieldType::Integer, 0}};
    // An Integer field holds 32 bits, so 2^40 is refused instead of truncated, and 2.5 instead of
    // rounded. The error kind tells a value that cannot be converted from a row whose length
    // differs from the field list.
    const std::vector<std::pair<Table, std::string>> cases = {
        {{"T", integer, {{std::int64_t{1} << 40}}}, "EConvertError"},
        {{"T", integer, {{"abc"s}}}, "EConvertError"},
        {{"T", integer, {{2.5}}}, "EConvertError"},
        {{"T", integer, {{std::int64_t{1}, std::int64_t{2}}}}, "EDAException"},  // two values, one field
    };
    for (const auto& [table, kind] : cases) {
        try {
            write_row_stream(table);
            ADD_FAILURE() << "written: " << kind;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
        }
    }
}

// Every prefix of a valid input is refused, as is anything after its end.
template <typename Read>
void expect_every_cut_refused(const std::string& valid, Read read, const std::string& what) {
    // Starts at the empty input and stops one byte short of the whole, so a stream of 10 bytes is
    // tried at lengths 0 to 9.
    for (std::size_t size = 0; size < valid.size(); ++size) {
        try {
            read(valid.substr(0, size));
            ADD_FAILURE() << "a cut at byte " << size << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EDAException");
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the message begins with the format's name.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid " + what + ": ", 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(read(valid + "x"), Error);
}

// With a row of each type and one of NULLs, the cuts also fall inside numbers, lengths and texts,
// not just between values.
TEST(RowStream, CutOrOverlongStreamIsRefused) {
    expect_every_cut_refused(write_row_stream(every_type()), read_row_stream, "row stream");
}

TEST(RowStream, MalformedStreamIsRefusedWithItsReason) {
    const std::string header = "ZVRS\x01\x00"s;
    const std::string one_table = header + "\x01\x00\x00\x00" "\x01\x00\x00\x00T"s;
    // Stops right after the field's name, so the cases below go on with the type byte, the size
    // and the row count.
    const std::string one_field = one_table + "\x01\x00\x00\x00" "\x01\x00\x00\x00" "A"s;
    struct Case {
        std::string bytes;
        std::string reason;
    };
    // The cases follow the layout from the magic to a value, each valid up to the part its reason
    // names. Counts are held against the bytes left: 0xffffffff tables with nothing after them are
    // refused by that comparison. Rows without fields would take no bytes, so that comparison
    // could not limit them and they have a refusal of their own.
    const Case cases[] = {
        {"ZVDL\x01\x00\x00\x00\x00\x00"s, "it does not begin with \"ZVRS\""},
        {"ZVRS\x02\x00\x00\x00\x00\x00"s, "version 2 is not supported"},
        {header + "\xff\xff\xff\xff"s, "4294967295 tables cannot fit in the 0 bytes left"},
        {one_table + "\x00\x00\x00\x00" "\x01\x00\x00\x00"s, "1 rows of no size"},
        {one_table + "\x01\x00\x00\x00" "\xff\xff\xff\x7f" "ABCDEFGHIJ"s, "the data ends inside a field name"},
        {one_field + "\x09\x00\x00\x00\x00"s, "unknown field type 9"},
        {one_field + "\x01\xff\xff\xff\xff"s, "negative field size"},
        {one_field + "\x01\x00\x00\x00\x00" "\x00\x00\x00\x40"s, "1073741824 rows cannot fit in the 0 bytes left"},
        {one_field + "\x01\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x02"s, "value marker 2 is neither 0 nor 1"},
        {one_field + "\x06\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x01\x02"s, "Boolean value 2 is neither 0 nor 1"},
        {one_field + "\x04\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x01\xff\xff\xff\xff"s,
         "the data ends inside a Text or Blob value"},
    };
    for (const Case& c : cases) {
        try {
            read_row_stream(c.bytes);
            ADD_FAILURE() << "read: " << c.reason;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EDAException");
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// An insert has only new values, a delete only old ones and an update both, and NULLs appear on
// the old and the new side. WriterRefusesRowsThatDoNotMatchTheKind picks changes by index, so the
// insert must stay first and the delete third.
std::vector<TableDelta> sample_delta() {
    const std::vector<Column> columns = {{"Nombre", FieldType::Text, 0}, {"Orden", FieldType::Integer, 0}};
    return {{"dbo Reporte",
             columns,
             {
                 {ChangeKind::Insert, {}, {"NUEVO"s, std::int64_t{1}}},
                 {ChangeKind::Update, {"VIEJO"s, std::int64_t{2}}, {"VIEJO"s, Value{}}},
                 {ChangeKind::Delete, {"BORRAR"s, Value{}}, {}},
             }}};
}

TEST(Delta, ChangesComeBackAsWritten) {
    const std::vector<TableDelta> delta = sample_delta();
    const std::string bytes = write_delta(delta);
    EXPECT_EQ(bytes.substr(0, 6), "ZVDL\x01\x00"s);
    EXPECT_EQ(read_delta(bytes), delta);
}

TEST(Delta, ReaderMovesToTheNextTableOverChangesNotRead) {
    std::vector<TableDelta> delta = sample_delta();
    // Two tables are needed: the second name can be read only if next_table passes over the three
    // unread changes of the first.
    delta.push_back(delta[0]);
    delta[1].name = "Segunda";
    const std::string bytes = write_delta(delta);
    DeltaReader in(bytes);
    std::vector<std::string> names;
    while (in.next_table()) names.push_back(in.name());
    EXPECT_EQ(names, (std::vector<std::string>{"dbo Reporte", "Segunda"}));
}

TEST(Delta, CutOrMalformedDeltaIsRefused) {
    expect_every_cut_refused(write_delta(sample_delta()), read_delta, "delta");
    const std::string table = "ZVDL\x01\x00" "\x01\x00\x00\x00" "\x01\x00\x00\x00T"s;
    // Unlike a row stream, a delta refuses a table without fields even when it has no changes. The
    // last case is a valid row stream, which must fail on its magic alone.
    const std::pair<std::string, std::string> cases[] = {
        {table + "\x00\x00\x00\x00" "\x00\x00\x00\x00" "padding."s, "the delta of \"T\" has no fields"},
        {table + "\x01\x00\x00\x00" "\x01\x00\x00\x00" "A" "\x01" "\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x04\x00"s,
         "unknown change kind 4"},
        {write_row_stream(every_type()), "it does not begin with \"ZVDL\""},
    };
    for (const auto& [bytes, reason] : cases) {
        try {
            read_delta(bytes);
            ADD_FAILURE() << "read: " << reason;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST(Delta, WriterRefusesRowsThatDoNotMatchTheKind) {
    std::vector<TableDelta> delta = sample_delta();
    delta[0].changes[0].old_values = delta[0].changes[0].new_values;  // an insert with old values
    EXPECT_THROW(write_delta(delta), Error);
    // Starts from a fresh sample, since the insert spoiled above would make the writer throw
    // whatever the delete held.
    delta = sample_delta();
    delta[0].changes[2].old_values.clear();  // a delete without them
    EXPECT_THROW(write_delta(delta), Error);
}

}  // namespace
}  // namespace zelvantas::data
