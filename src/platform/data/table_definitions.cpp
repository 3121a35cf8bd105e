/*
 * Scans a schema script as plain text and collects the tables and columns it declares.
 * tables_created_by() drops the comments, searches a lower-cased copy for the statements and cuts
 * names from the original at the same offsets, so they keep their case. parenthesised_entries()
 * splits each body and moves the search on.
 */
#include "platform/data/table_definitions.hpp"

#include <set>

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

// The text without its "--" comments (the scripts quote no "--").
std::string without_comments(std::string_view text) {
    // The line break after a comment is kept, so the words before and after it do not run
    // together.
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

// The entries between the parentheses that open at `open`, split at their top-level commas; `end`
// is set past the closing parenthesis.
std::vector<std::string> parenthesised_entries(std::string_view sql, std::size_t open, std::size_t& end) {
    std::vector<std::string> entries(1);
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open; i < sql.size(); ++i) {
        const char c = sql[i];
        // Inside quotes, commas and parentheses are plain text. A doubled quote closes and reopens
        // the string, which leaves the text intact.
        if (quoted) {
            entries.back() += c;
            quoted = c != '\'';
            continue;
        }
        // Only the outermost parentheses are dropped: "(a numeric(10,2), b int)" gives "a
        // numeric(10,2)" and " b int", as the inner comma stands at depth 2.
        if (c == '(' && depth++ == 0) continue;
        if (c == ')' && --depth == 0) {
            end = i + 1;
            return entries;
        }
        if (c == ',' && depth == 1) {
            entries.emplace_back();
            continue;
        }
        quoted = c == '\'';
        entries.back() += c;
    }
    throw Error(std::string(kDataAccessError), "A CREATE TABLE of the schema is not closed");
}

}  // namespace

std::vector<TableDefinition> tables_created_by(std::string_view script) {
    static const std::set<std::string> kConstraints{"primary", "unique", "constraint", "foreign", "check"};
    static constexpr std::string_view kCreate = "create table ";
    static constexpr std::string_view kIfNotExists = "if not exists ";
    const std::string sql = without_comments(script);
    const std::string lower = text::to_lower_ascii(sql);
    std::vector<TableDefinition> tables;
    for (std::size_t at = lower.find(kCreate); at != std::string::npos; at = lower.find(kCreate, at)) {
        std::size_t name_begins = lower.find_first_not_of(" \t\r\n", at + kCreate.size());
        if (name_begins == std::string::npos) break;
        if (std::string_view(lower).substr(name_begins).starts_with(kIfNotExists))
            name_begins += kIfNotExists.size();
        const std::size_t open = lower.find('(', name_begins);
        if (open == std::string::npos) break;
        TableDefinition table{std::string(text::trim(sql.substr(name_begins, open - name_begins))), {}};
        // Sets `at` past the closing parenthesis, where the loop searches next; without that it
        // would find the same statement again.
        for (const std::string& entry : parenthesised_entries(sql, open, at)) {
            const std::string_view trimmed = text::trim(entry);
            const std::string_view first_word = trimmed.substr(0, trimmed.find_first_of(" \t\r\n"));
            // The first word is empty for an empty list, which still yields one entry.
            if (first_word.empty() || kConstraints.contains(text::to_lower_ascii(first_word))) continue;
            table.columns.push_back({std::string(first_word), std::string(trimmed)});
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace zelvantas::data
