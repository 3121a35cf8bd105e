#include "platform/data/statement_check.hpp"

#include <array>
#include <cctype>
#include <string>

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

// Functions that act on other connections, on the server, on files or on the session beyond the
// transaction, or that run SQL given as text.
constexpr std::array<std::string_view, 17> kRefusedFunctions = {
    "pg_terminate_backend", "pg_cancel_backend", "pg_reload_conf", "pg_rotate_logfile", "pg_promote",
    "pg_log_backend_memory_contexts", "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema",
    "cursor_to_xml", "cursor_to_xmlschema", "lo_import", "lo_export", "pg_read_file", "pg_read_binary_file",
    "pg_ls_dir", "pg_stat_file",
};

// Every advisory lock function, of the session or of the transaction: a lock held by a statement
// that only reads still makes the server's own work wait for it.
constexpr std::array<std::string_view, 2> kRefusedPrefixes = {"pg_advisory_", "pg_try_advisory_"};

bool refused_function(const std::string& name) {
    for (const std::string_view refused : kRefusedFunctions)
        if (name == refused) return true;
    for (const std::string_view prefix : kRefusedPrefixes)
        if (name.starts_with(prefix)) return true;
    return false;
}

constexpr std::array<std::string_view, 4> kQueryWords = {"select", "with", "values", "table"};

[[noreturn]] void refuse(const std::string& message) { throw Error(std::string(kDatabaseError), message); }

bool name_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool name_part(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Walks the statement's names, skipping constants and comments.
class Names {
public:
    explicit Names(std::string_view sql) : sql_(sql) {}

    // The next name, or false at the end.
    bool next(std::string& name) {
        while (i_ < sql_.size()) {
            const unsigned char c = static_cast<unsigned char>(sql_[i_]);
            if (starts("--")) {
                skip_to_line_end();
            } else if (starts("/*")) {
                skip_block_comment();
            } else if (c == '\'') {
                skip_quoted('\'', false);
            } else if ((c == 'e' || c == 'E') && at(i_ + 1) == '\'') {
                ++i_;
                skip_quoted('\'', true);
            } else if ((c == 'u' || c == 'U') && at(i_ + 1) == '&' && at(i_ + 2) == '"') {
                refuse("Names in Unicode escapes are not allowed in this statement");
            } else if ((c == 'u' || c == 'U') && at(i_ + 1) == '&' && at(i_ + 2) == '\'') {
                i_ += 2;
                skip_quoted('\'', false);
            } else if (c == '$' && dollar_tag()) {
                skip_dollar_quoted();
            } else if (c == '"') {
                name = quoted_name();
                return true;
            } else if (name_start(c)) {
                const std::size_t start = i_;
                while (i_ < sql_.size() && name_part(static_cast<unsigned char>(sql_[i_]))) ++i_;
                name = text::to_lower_ascii(sql_.substr(start, i_ - start));
                return true;
            } else if (std::isdigit(c)) {
                while (i_ < sql_.size() && (std::isalnum(static_cast<unsigned char>(sql_[i_])) || sql_[i_] == '.' ||
                                            sql_[i_] == '_'))
                    ++i_;
            } else {
                ++i_;
            }
        }
        return false;
    }

private:
    char at(std::size_t i) const { return i < sql_.size() ? sql_[i] : '\0'; }
    bool starts(std::string_view s) const { return sql_.substr(i_, s.size()) == s; }

    // A line comment ends at a line feed or a carriage return, whichever comes first.
    void skip_to_line_end() {
        while (i_ < sql_.size() && sql_[i_] != '\n' && sql_[i_] != '\r') ++i_;
    }

    // Block comments nest in PostgreSQL.
    void skip_block_comment() {
        int depth = 0;
        while (i_ < sql_.size()) {
            if (starts("/*")) {
                ++depth;
                i_ += 2;
            } else if (starts("*/")) {
                i_ += 2;
                if (--depth == 0) return;
            } else {
                ++i_;
            }
        }
    }

    // A constant or quoted name from its opening quote; a doubled quote stands for one, and with
    // `backslashes` a backslash escapes the next character.
    std::string skip_quoted(char quote, bool backslashes) {
        std::string content;
        ++i_;
        while (i_ < sql_.size()) {
            const char c = sql_[i_++];
            if (backslashes && c == '\\' && i_ < sql_.size()) {
                content += sql_[i_++];
            } else if (c == quote) {
                if (at(i_) != quote) return content;
                content += quote;
                ++i_;
            } else {
                content += c;
            }
        }
        return content;
    }

    std::string quoted_name() { return skip_quoted('"', false); }

    // "$tag$" or "$$" at i_: the tag is kept for the closing one.
    bool dollar_tag() {
        std::size_t end = i_ + 1;
        if (end < sql_.size() && !name_start(static_cast<unsigned char>(sql_[end])) && sql_[end] != '$') return false;
        while (end < sql_.size() && sql_[end] != '$') {
            if (!name_part(static_cast<unsigned char>(sql_[end]))) return false;
            ++end;
        }
        if (end >= sql_.size()) return false;
        tag_ = sql_.substr(i_, end - i_ + 1);
        return true;
    }

    void skip_dollar_quoted() {
        const std::size_t close = sql_.find(tag_, i_ + tag_.size());
        i_ = close == std::string_view::npos ? sql_.size() : close + tag_.size();
    }

    std::string_view sql_;
    std::size_t i_ = 0;
    std::string_view tag_;
};

}  // namespace

void check_outside_statement(std::string_view sql, bool query_only) {
    Names names(sql);
    std::string name;
    bool first = true;
    bool alter = false;  // the statement began with ALTER
    while (names.next(name)) {
        if (first && query_only) {
            bool query = false;
            for (const std::string_view word : kQueryWords) query = query || name == word;
            if (!query) refuse("Only queries are allowed in this statement");
        }
        if (alter && (name == "role" || name == "user" || name == "group"))
            refuse("Changing a role is not allowed in this statement");
        alter = first && name == "alter";
        first = false;
        if (refused_function(name)) refuse("The function " + name + " is not allowed in this statement");
    }
    if (first && query_only) refuse("The statement is empty");
}

}  // namespace zelvantas::data
