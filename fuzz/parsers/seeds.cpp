// parser_seeds <target> <folder>: writes the first inputs of a parser fuzzer into <folder>, one
// file each: statements of every lexical form for statement_check, a row stream and a delta of
// every field type for row_stream, and texts of each reader (behind its selecting byte) for
// text_values.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/delta.hpp"
#include "platform/data/row_stream.hpp"

namespace {

using namespace zelvantas::data;

// Each statement brings in different lexical ground: comments, nested comments, the quoting
// styles, casts and exponents, then a function call, a role change and an update.
std::vector<std::string> statements() {
    return {"SELECT 1",
            "WITH a AS (SELECT 1) SELECT * FROM a -- a note\r\n",
            "(SELECT 1) UNION (VALUES (2)) /* a /* nested */ comment */",
            "SELECT 'it''s', E'\\'x', U&'\\0041', $$text$$, $t$ more $t$, \"Quoted\"\"Name\", $1::int, 1.5e3",
            "SELECT pg_catalog.pg_advisory_lock(1)",
            "ALTER ROLE CURRENT_USER SET work_mem = '1MB'",
            "UPDATE Tabla SET Nombre = 'x' WHERE ID = 1"};
}

// The row stream and the delta share the same columns and rows, so both formats start from one
// value of every field type.
std::vector<std::string> streams() {
    const std::vector<Column> columns = {{"ID", FieldType::Integer, 0},   {"Grande", FieldType::LargeInt, 0},
                                         {"Monto", FieldType::Double, 0}, {"Nombre", FieldType::Text, 30},
                                         {"Fecha", FieldType::DateTime, 0}, {"Activo", FieldType::Boolean, 0},
                                         {"Foto", FieldType::Blob, 0}};
    // One value per column, in column order. 1 << 40 does not fit in 32 bits, and the blob is
    // given its length because its first byte is zero and would otherwise end the string.
    const std::vector<Value> row = {std::int64_t{7}, std::int64_t{1} << 40, 2.5, std::string("Ñandú"), 45000.25,
                                    std::int64_t{1}, std::string("\x00\xff", 2)};
    const std::vector<Value> empty(columns.size());
    const Table table{"dbo Reporte", columns, {row, empty}};
    // An insert fills only the second row, a delete only the first, and an update both.
    const TableDelta delta{"Reportes",
                           columns,
                           {{ChangeKind::Insert, {}, row}, {ChangeKind::Update, row, empty}, {ChangeKind::Delete, row, {}}}};
    return {write_row_stream(table), write_delta(std::span(&delta, 1))};
}

// The first byte of each text is the selector, 0 to 4. Where a hexadecimal digit follows it, the
// literal is split in two, since "\x01" run together with "2017" would be read as one long escape.
std::vector<std::string> texts() {
    return {std::string(1, '\0') + " -12.50e1 ", std::string("\0\x66\x66\x66\x66\x66\x66\x05\x40\x02", 10),
            "\x01" "2017-05-09 08:07:06.005", "\x01" "2017-5-9T8:07:06.1236",
            "\x02" "0ACFH", "\x03" "\xc3\x91" "and\xc3\xba" " \xe2\x82\xac\x80",
            "\x04[Server]\r\nDriver=SQLite\r\nPassword=\"a b\"\n[a]\nx=1\n"};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fuzz_parser_seeds <statement_check|row_stream|text_values> <folder>\n";
        return 2;
    }
    const std::string_view target = argv[1];
    // An unknown target gives an empty list, which the next check reports.
    const std::vector<std::string> seeds = target == "statement_check" ? statements()
                                           : target == "row_stream"    ? streams()
                                           : target == "text_values"   ? texts()
                                                                       : std::vector<std::string>{};
    if (seeds.empty()) {
        std::cerr << "fuzz_parser_seeds: unknown target " << target << "\n";
        return 2;
    }
    int n = 0;
    // Numbering starts at seed-1. Binary mode keeps the line ends as written, and the folder must
    // already exist, since ofstream creates files but no directories.
    for (const std::string& seed : seeds)
        std::ofstream(std::string(argv[2]) + "/seed-" + std::to_string(++n), std::ios::binary) << seed;
    return 0;
}
