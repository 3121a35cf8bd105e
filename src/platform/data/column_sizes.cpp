/*
 * Collects the sizes of VARCHAR(n) columns from the CREATE TABLE statements of a schema's scripts
 * and answers lookups from them. The constructor passes the script texts to add_tables(), which
 * fills the map; of() only searches it. Both build their keys with key_of(), so a lookup matches
 * whatever the letter case.
 */
#include "platform/data/column_sizes.hpp"

#include <cctype>

#include "platform/data/table_definitions.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {

namespace {

// The next word (letters, digits, "_") from `at`, past blanks; empty at anything else.
std::string_view word_at(std::string_view text, std::size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    return text.substr(start, at - start);
}

// "VARCHAR(n)" at the start of a column's type: n, else 0.
std::size_t varchar_size(std::string_view definition, std::size_t at) {
    // word_at() moves `at` past the word. For "Code VARCHAR(20)" the call starts at 4, behind the
    // name, and `at` is then 12, at the parenthesis; the digits at 13 and 14 give 20.
    if (!text::iequals(word_at(definition, at), "VARCHAR")) return 0;
    while (at < definition.size() && definition[at] == ' ') ++at;
    if (at >= definition.size() || definition[at] != '(') return 0;
    std::size_t size = 0;
    for (++at; at < definition.size() && std::isdigit(static_cast<unsigned char>(definition[at])); ++at)
        size = size * 10 + std::size_t(definition[at] - '0');
    return size;
}

std::string key_of(std::string_view table, std::string_view column) {
    return text::to_lower_ascii(table) + "." + text::to_lower_ascii(column);
}

}  // namespace

ColumnSizes::ColumnSizes(const Schema& schema) {
    for (const SchemaItem& script : schema.scripts()) {
        // PostgreSQL's text is read second, so where the two texts differ in a size, its size
        // replaces SQLite's.
        for (const Driver driver : {Driver::SQLite, Driver::PostgreSQL}) add_tables(script.statement(driver).sql);
    }
}

void ColumnSizes::add_tables(std::string_view script) {
    for (const TableDefinition& table : tables_created_by(script)) {
        for (const ColumnDefinition& column : table.columns) {
            // A size of 0 is not stored, so of() throws for that column.
            if (const std::size_t size = varchar_size(column.text, column.name.size()))
                sizes_[key_of(table.name, column.name)] = size;
        }
    }
}

std::size_t ColumnSizes::of(std::string_view table, std::string_view column) const {
    const auto found = sizes_.find(key_of(table, column));
    if (found == sizes_.end())
        throw Error("The schema declares no size for the column " + std::string(table) + "." + std::string(column));
    return found->second;
}

}  // namespace zelvantas::data
