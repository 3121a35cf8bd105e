/*
 * Turns lists of table changes into one binary delta and reads it back. The stream holds a header
 * and the number of tables, then for each table its name, columns, number of changes and the
 * changes. DeltaReader goes through it strictly forward: next_table() first, then next_change()
 * for that table's changes. read_delta() uses the reader to gather everything in memory.
 */
#include "platform/data/delta.hpp"

#include "platform/data/errors.hpp"
#include "platform/data/stream_codec.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

// The smallest encoding of a table: empty name, one field, no changes.
constexpr std::size_t kMinTableSize = 4 + (4 + 9) + 4;

// An insert carries new values only, a delete old values only, and a kind between them both.
bool has_old(ChangeKind kind) { return kind != ChangeKind::Insert; }
bool has_new(ChangeKind kind) { return kind != ChangeKind::Delete; }

}  // namespace

std::string write_delta(std::span<const TableDelta> tables) {
    codec::Writer out;
    out.header(kDeltaMagic, kDeltaVersion);
    out.count(tables.size());
    for (const TableDelta& table : tables) {
        if (table.columns.empty())
            throw Error(std::string(kDataAccessError), "The delta of \"" + table.name + "\" has no fields");
        out.text(table.name);
        out.columns(table.columns);
        out.count(table.changes.size());
        for (const Change& change : table.changes) {
            // Throws when a row is missing or superfluous: an insert with old values compares
            // false with true. The reader expects rows by kind alone, so a mismatch would shift
            // everything behind it.
            if (has_old(change.kind) != !change.old_values.empty() ||
                has_new(change.kind) != !change.new_values.empty())
                throw Error(std::string(kDataAccessError),
                            "A change of \"" + table.name + "\" has rows that do not match its kind");
            out.u8(std::uint8_t(change.kind));
            if (has_old(change.kind)) out.row(table.columns, change.old_values);
            if (has_new(change.kind)) out.row(table.columns, change.new_values);
        }
    }
    return out.take();
}

DeltaReader::DeltaReader(std::string_view bytes) : in_(bytes, "delta") {
    in_.header(kDeltaMagic, kDeltaVersion);
    tables_left_ = in_.count(kMinTableSize, "tables");
}

bool DeltaReader::next_table() {
    // Reads past the changes the caller left unread, since the next table's name begins right
    // behind them.
    for (Change skipped; next_change(skipped);) {
    }
    if (tables_left_ == 0) {
        in_.end();
        return false;
    }
    --tables_left_;
    name_ = in_.text("a table name");
    // The columns must be read before the changes, whose rows are decoded by them.
    columns_ = in_.columns();
    if (columns_.empty()) in_.fail("the delta of \"" + name_ + "\" has no fields");
    // A change is its kind and one row at least, and each value takes one byte at least.
    changes_left_ = in_.count(1 + columns_.size(), "changes");
    return true;
}

bool DeltaReader::next_change(Change& change) {
    if (changes_left_ == 0) return false;
    --changes_left_;
    const std::uint8_t kind = in_.u8();
    // Checked before the cast, because the kind decides which rows are read next.
    if (kind < std::uint8_t(ChangeKind::Insert) || kind > std::uint8_t(ChangeKind::Delete))
        in_.fail("unknown change kind " + std::to_string(kind));
    change.kind = ChangeKind(kind);
    // Old values come before new ones, as write_delta() writes them.
    change.old_values = has_old(change.kind) ? in_.row(columns_) : std::vector<Value>{};
    change.new_values = has_new(change.kind) ? in_.row(columns_) : std::vector<Value>{};
    return true;
}

std::vector<TableDelta> read_delta(std::string_view bytes) {
    DeltaReader in(bytes);
    std::vector<TableDelta> tables;
    while (in.next_table()) {
        // The name and columns are stored now, as the next call of next_table() replaces them in
        // the reader.
        TableDelta& table = tables.emplace_back(TableDelta{in.name(), in.columns(), {}});
        // `change` can be used again after the move because next_change() assigns all its fields.
        for (Change change; in.next_change(change);) table.changes.push_back(std::move(change));
    }
    return tables;
}

}  // namespace zelvantas::data
