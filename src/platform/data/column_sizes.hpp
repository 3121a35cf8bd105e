#pragma once
// The declared sizes of the schema's sized text columns: the "VARCHAR(n)" columns of the tables
// that its start-up scripts create. A text written to such a column is checked against its size,
// in characters, before anything is written (runtime::DoorCheck::column), so that each size is
// written once, in its table's CREATE TABLE. Read-only once made: safe to share between threads.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/data/schema.hpp"

namespace zelvantas::data {

class ColumnSizes {
public:
    // Reads the CREATE TABLE statements of the schema's scripts (Schema::column_sizes() holds the
    // ones of a parsed schema).
    explicit ColumnSizes(const Schema& schema);

    // The size of `table`.`column` (letter case ignored). Throws Error when the schema declares no
    // size for it: code that names such a column has a mistake.
    std::size_t of(std::string_view table, std::string_view column) const;
    // Every sized column, as "table.column" in lower case, with its size.
    const std::map<std::string, std::size_t>& all() const { return sizes_; }

private:
    // The sized columns of the CREATE TABLE statements of one script.
    void add_tables(std::string_view script);

    std::map<std::string, std::size_t> sizes_;
};

}  // namespace zelvantas::data
