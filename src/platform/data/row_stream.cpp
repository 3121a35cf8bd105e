/*
 * Turns query results into a row stream and back: a header and table count, then for each table
 * its name, columns, row count and rows. Tables already in memory are written whole, while
 * RowStreamWriter encodes straight from a dataset, holding one row at a time beside the output.
 * read_row_stream takes the parts in the order both writers put them, so the three must change
 * together.
 */
#include "platform/data/row_stream.hpp"

#include <utility>

namespace zelvantas::data {
namespace {

// The smallest encoding of a table: empty name, no fields, no rows.
constexpr std::size_t kMinTableSize = 4 + 4 + 4;

}  // namespace

Table read_table(Dataset& dataset, std::string name, std::int64_t max_rows) {
    Table table{std::move(name), dataset.columns(), {}};
    // A negative max_rows means no limit, and 0 gives the columns without rows. next() runs before
    // the limit is tested, so the dataset is left past the last row taken.
    for (; !dataset.eof() && (max_rows < 0 || std::int64_t(table.rows.size()) < max_rows); dataset.next()) {
        auto& row = table.rows.emplace_back();
        row.reserve(table.columns.size());
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            row.push_back(typed_value(dataset.value(c), table.columns[c].type));
    }
    return table;
}

std::string write_row_stream(std::span<const Table> tables) {
    codec::Writer out;
    out.header(kRowStreamMagic, kRowStreamVersion);
    out.count(tables.size());
    for (const Table& table : tables) {
        out.text(table.name);
        out.columns(table.columns);
        out.count(table.rows.size());
        for (const auto& row : table.rows) out.row(table.columns, row);
    }
    return out.take();
}

std::string write_row_stream(const Table& table) { return write_row_stream(std::span(&table, 1)); }

RowStreamWriter::RowStreamWriter(std::size_t tables, MemoryCharge charge) : charged_(std::move(charge)) {
    out_.header(kRowStreamMagic, kRowStreamVersion);
    // The table count is fixed here, before any table is written, so add() has to run exactly that
    // many times.
    out_.count(tables);
}

void RowStreamWriter::add(Dataset& dataset, std::string_view name, std::int64_t max_rows) {
    out_.text(name);
    out_.columns(dataset.columns());
    // The row count comes before the rows but is known only after the loop, so its place is kept
    // and filled in at the end.
    const std::size_t count_place = out_.count_to_come();
    std::vector<Value> row(dataset.columns().size());
    std::size_t rows = 0;
    for (; !dataset.eof() && (max_rows < 0 || std::int64_t(rows) < max_rows); dataset.next(), ++rows) {
        for (std::size_t c = 0; c < row.size(); ++c) row[c] = dataset.value(c);
        out_.row(dataset.columns(), row);
        // Only the growth since the last charge is added: going from 1000 to 1500 bytes charges
        // 500.
        charged_.add(out_.memory() - counted_);
        counted_ = out_.memory();
    }
    out_.set_count(count_place, rows);
}

std::string write_row_stream(Dataset& dataset, std::string_view name, std::int64_t max_rows,
                             const MemoryCharge& charge) {
    RowStreamWriter stream(1, charge);
    stream.add(dataset, name, max_rows);
    return stream.take();
}

std::vector<Table> read_row_stream(std::string_view bytes) {
    codec::Reader in(bytes, "row stream");
    in.header(kRowStreamMagic, kRowStreamVersion);
    std::vector<Table> tables(in.count(kMinTableSize, "tables"));
    for (Table& table : tables) {
        table.name = in.text("a table name");
        table.columns = in.columns();
        // Every value takes one byte at least.
        table.rows.resize(in.count(table.columns.size(), "rows"));
        for (auto& row : table.rows) row = in.row(table.columns);
    }
    in.end();
    return tables;
}

}  // namespace zelvantas::data
