#include "platform/data/column_sizes.hpp"

#include <cctype>
#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {

namespace {

// The text without its "--" comments (the scripts quote no "--").
std::string without_comments(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t dash = text.find("--");
        out.append(text.substr(0, dash));
        if (dash == std::string_view::npos) break;
        const std::size_t line_end = text.find('\n', dash);
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end);
    }
    return out;
}

// The next word (letters, digits, "_") from `at`, past blanks; empty at anything else.
std::string_view word_at(std::string_view text, std::size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    return text.substr(start, at - start);
}

// The column definitions between the parentheses that open at `open`, split at the commas
// outside inner parentheses.
std::vector<std::string_view> definitions(std::string_view text, std::size_t open) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            parts.push_back(text.substr(start, i - start));
            break;
        } else if (text[i] == ',' && depth == 1) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// "VARCHAR(n)" at the start of a column's type: n, else 0.
std::size_t varchar_size(std::string_view definition, std::size_t at) {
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
        for (const Driver driver : {Driver::SQLite, Driver::PostgreSQL}) add_tables(script.statement(driver).sql);
    }
}

void ColumnSizes::add_tables(std::string_view script) {
    const std::string sql = without_comments(script);
    const std::string upper = text::to_upper_ascii(sql);
    for (std::size_t found = upper.find("CREATE TABLE"); found != std::string::npos;
         found = upper.find("CREATE TABLE", found + 1)) {
        std::size_t at = found + 12;
        std::string_view table = word_at(sql, at);
        if (text::iequals(table, "IF")) {
            word_at(sql, at);  // NOT
            word_at(sql, at);  // EXISTS
            table = word_at(sql, at);
        }
        const std::size_t open = sql.find('(', at);
        if (table.empty() || open == std::string::npos) continue;
        for (std::string_view definition : definitions(sql, open)) {
            std::size_t after_name = 0;
            const std::string_view column = word_at(definition, after_name);
            if (const std::size_t size = varchar_size(definition, after_name)) sizes_[key_of(table, column)] = size;
        }
    }
}

std::size_t ColumnSizes::of(std::string_view table, std::string_view column) const {
    const auto found = sizes_.find(key_of(table, column));
    if (found == sizes_.end())
        throw Error("The schema declares no size for the column " + std::string(table) + "." + std::string(column));
    return found->second;
}

const ColumnSizes& embedded_column_sizes() {
    static const ColumnSizes sizes(embedded_schema());
    return sizes;
}

}  // namespace zelvantas::data
