#include "platform/data/delta.hpp"

#include "platform/data/errors.hpp"
#include "platform/data/stream_codec.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

// The smallest encoding of a table: empty name, one field, no changes.
constexpr std::size_t kMinTableSize = 4 + (4 + 9) + 4;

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

std::vector<TableDelta> read_delta(std::string_view bytes) {
    codec::Reader in(bytes, "delta");
    in.header(kDeltaMagic, kDeltaVersion);
    std::vector<TableDelta> tables(in.count(kMinTableSize, "tables"));
    for (TableDelta& table : tables) {
        table.name = in.text("a table name");
        table.columns = in.columns();
        if (table.columns.empty()) in.fail("the delta of \"" + table.name + "\" has no fields");
        // A change is its kind and one row at least, and each value takes one byte at least.
        table.changes.resize(in.count(1 + table.columns.size(), "changes"));
        for (Change& change : table.changes) {
            const std::uint8_t kind = in.u8();
            if (kind < std::uint8_t(ChangeKind::Insert) || kind > std::uint8_t(ChangeKind::Delete))
                in.fail("unknown change kind " + std::to_string(kind));
            change.kind = ChangeKind(kind);
            if (has_old(change.kind)) change.old_values = in.row(table.columns);
            if (has_new(change.kind)) change.new_values = in.row(table.columns);
        }
    }
    in.end();
    return tables;
}

}  // namespace zelvantas::data
