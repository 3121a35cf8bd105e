#pragma once
// The row stream: tables of rows with their field definitions in a compact binary form of our
// own, described in docs/row-stream.md. It is what the operations that give rows as Binary
// answer, and what clients read.
//
//   data::Dataset d = connection.dataset("dbo Reporte");
//   const std::string bytes = data::write_row_stream(data::read_table(d.open(), "dbo Reporte"));
//   for (const data::Table& t : data::read_row_stream(bytes)) ...
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/column.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/result_memory.hpp"
#include "platform/data/stream_codec.hpp"
#include "platform/data/value.hpp"

namespace zelvantas::data {

inline constexpr std::string_view kRowStreamMagic = "ZVRS";
inline constexpr std::uint16_t kRowStreamVersion = 1;

// One table of a row stream: each row holds one value per column, in the form of the column's
// type (typed_value).
struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;

    bool operator==(const Table&) const = default;
};

// The rows of an open dataset from its current row on, at most `max_rows` of them (all when
// negative), with its columns; the dataset is left after the last row taken. A value that does
// not fit its column's type throws Error("EConvertError", ...).
Table read_table(Dataset& dataset, std::string name, std::int64_t max_rows = -1);

// Throws Error(kDataAccessError, ...) for a row whose size differs from its table's columns.
std::string write_row_stream(std::span<const Table> tables);
std::string write_row_stream(const Table& table);

// A stream of `tables` tables made straight from open datasets, one after another, each from its
// current row on (at most `max_rows` rows; all when negative), as write_row_stream(read_table(...))
// would write them but with no table in between. The stream's memory goes to `charge` as it grows.
//
//   RowStreamWriter stream(2, charge);
//   stream.add(first.open(), "A", -1);
//   stream.add(second.open(), "B", 10);
//   return stream.take();
class RowStreamWriter {
public:
    RowStreamWriter(std::size_t tables, MemoryCharge charge);
    void add(Dataset& dataset, std::string_view name, std::int64_t max_rows);
    std::string take() { return out_.take(); }

private:
    codec::Writer out_;
    ChargeInSteps charged_;
    std::size_t counted_ = 0;  // of the stream's memory
};

// The stream of one table made straight from an open dataset: what a report or a caller's SQL
// text answers (RowStreamWriter of one table).
std::string write_row_stream(Dataset& dataset, std::string_view name, std::int64_t max_rows,
                             const MemoryCharge& charge);

// The tables of a whole stream of this version. Anything else throws
// Error(kDataAccessError, "Invalid row stream: <problem> (at byte <n>)"), before reserving
// room for more items than the bytes left could hold.
std::vector<Table> read_row_stream(std::string_view bytes);

}  // namespace zelvantas::data
