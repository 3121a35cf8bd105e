#pragma once
// The delta: the changes a client made to the rows of named datasets, to be applied on the
// server (docs/row-stream.md describes the bytes).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/column.hpp"
#include "platform/data/stream_codec.hpp"
#include "platform/data/value.hpp"

namespace zelvantas::data {

inline constexpr std::string_view kDeltaMagic = "ZVDL";
inline constexpr std::uint16_t kDeltaVersion = 1;

enum class ChangeKind : std::uint8_t { Insert = 1, Update = 2, Delete = 3 };

// One changed row; each row of values holds one value per column of its table, typed as the
// column (typed_value).
struct Change {
    ChangeKind kind = ChangeKind::Insert;
    std::vector<Value> old_values;  // Update and Delete: the row as the client read it
    std::vector<Value> new_values;  // Insert and Update: the row as it is to be

    bool operator==(const Change&) const = default;
};

// The changes of one dataset, in the order they are to be applied.
struct TableDelta {
    std::string name;
    std::vector<Column> columns;
    std::vector<Change> changes;

    bool operator==(const TableDelta&) const = default;
};

// Throws Error(kDataAccessError, ...) for a change whose rows do not match its kind and columns.
std::string write_delta(std::span<const TableDelta> tables);

// Reads a delta one change at a time, so that a large delta is never held whole. Input that is
// not one whole delta of this version throws
// Error(kDataAccessError, "Invalid delta: <problem> (at byte <n>)") where the problem is met,
// before reserving room for more items than the bytes left could hold.
//
//   DeltaReader in(bytes);
//   while (in.next_table())
//       for (Change change; in.next_change(change);) ...
class DeltaReader {
public:
    // Checks the header. The bytes must outlive the reader.
    explicit DeltaReader(std::string_view bytes);

    // Moves to the next table, skipping the changes of this one that were not read; false after
    // the last table, once the end of the bytes is checked.
    bool next_table();
    const std::string& name() const { return name_; }
    const std::vector<Column>& columns() const { return columns_; }

    // The next change of the current table; false after its last one.
    bool next_change(Change& change);

private:
    codec::Reader in_;
    std::size_t tables_left_ = 0;
    std::size_t changes_left_ = 0;
    std::string name_;
    std::vector<Column> columns_;
};

// The tables of a whole delta, read with DeltaReader.
std::vector<TableDelta> read_delta(std::string_view bytes);

}  // namespace zelvantas::data
