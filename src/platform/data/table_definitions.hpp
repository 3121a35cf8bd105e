#pragma once
// The tables that a schema script creates, read from its CREATE TABLE statements: what the start
// adds to an older database and where the declared sizes of text columns come from.
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::data {

struct ColumnDefinition {
    std::string name;
    std::string text;  // as written in CREATE TABLE: name, type, default, constraints
};

struct TableDefinition {
    std::string name;
    std::vector<ColumnDefinition> columns;
};

// The tables of "CREATE TABLE [IF NOT EXISTS] <name> (...)" in `sql`, with their columns; "--"
// comments and table constraints (PRIMARY KEY (...), UNIQUE (...), ...) are left out. Throws
// Error(kDataAccessError, ...) for a CREATE TABLE whose parentheses are not closed.
std::vector<TableDefinition> tables_created_by(std::string_view sql);

}  // namespace zelvantas::data
