#include "platform/data/schema_upgrade.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/errors.hpp"
#include "platform/data/sqlite_dates.hpp"
#include "platform/data/sqlite_rounding.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

struct ColumnDefinition {
    std::string name;
    std::string text;  // as written in CREATE TABLE: name, type, default, constraints
};

struct TableDefinition {
    std::string name;
    std::vector<ColumnDefinition> columns;
};

// Table and column names in lower case, as both databases compare them.
using DatabaseColumns = std::map<std::string, std::set<std::string>>;

// A transaction that servers starting on one database take in turn: SQLite's begins IMMEDIATE,
// so it holds the write lock; on PostgreSQL it holds an advisory lock until it ends. Inside a
// transaction that the caller opened, the work joins that one.
class StartTransaction {
public:
    StartTransaction(Session& session, Driver driver) : session_(session), own_(!session.in_transaction()) {
        if (own_) session_.begin();
        try {
            // The key is any number of our own; every server of this schema takes the same one.
            if (driver == Driver::PostgreSQL) session_.run("SELECT pg_advisory_xact_lock(7365827343)", {});
        } catch (...) {
            if (own_) session_.rollback();
            throw;
        }
    }
    ~StartTransaction() {
        if (!own_ || !open_) return;
        try {
            session_.rollback();
        } catch (...) {
            // The pool closes a connection that cannot roll back.
        }
    }
    StartTransaction(const StartTransaction&) = delete;
    StartTransaction& operator=(const StartTransaction&) = delete;

    void commit() {
        open_ = false;
        if (own_) session_.commit();
    }

private:
    Session& session_;
    const bool own_;
    bool open_ = true;
};

// The entries between the parentheses that open at `open`, split at their top-level commas, with
// "--" comments left out; `end` is set past the closing parenthesis.
std::vector<std::string> parenthesised_entries(std::string_view sql, std::size_t open, std::size_t& end) {
    std::vector<std::string> entries(1);
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quoted) {
            entries.back() += c;
            quoted = c != '\'';
            continue;
        }
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) break;
            continue;
        }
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

// The tables that a start-up script creates ("CREATE TABLE IF NOT EXISTS <name> (...)") with their
// columns; table constraints (PRIMARY KEY (...), UNIQUE (...), ...) are not columns.
std::vector<TableDefinition> tables_created_by(std::string_view sql) {
    static const std::set<std::string> kConstraints{"primary", "unique", "constraint", "foreign", "check"};
    static constexpr std::string_view kCreate = "create table if not exists ";
    const std::string lower = text::to_lower_ascii(sql);
    std::vector<TableDefinition> tables;
    for (std::size_t at = lower.find(kCreate); at != std::string::npos; at = lower.find(kCreate, at)) {
        const std::size_t name_begins = at + kCreate.size();
        const std::size_t open = lower.find('(', name_begins);
        if (open == std::string::npos) break;
        TableDefinition table{std::string(text::trim(sql.substr(name_begins, open - name_begins))), {}};
        for (const std::string& entry : parenthesised_entries(sql, open, at)) {
            const std::string_view trimmed = text::trim(entry);
            const std::string_view first_word = trimmed.substr(0, trimmed.find_first_of(" \t\r\n"));
            if (first_word.empty() || kConstraints.contains(text::to_lower_ascii(first_word))) continue;
            table.columns.push_back({std::string(first_word), std::string(trimmed)});
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

DatabaseColumns database_columns(Session& session, Driver driver) {
    const Result found = session.run(
        driver == Driver::SQLite
            ? "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p WHERE m.type = 'table'"
            : "SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = current_schema()",
        {});
    DatabaseColumns columns;
    for (const auto& row : found.rows)
        columns[text::to_lower_ascii(value_as_text(row[0]))].insert(text::to_lower_ascii(value_as_text(row[1])));
    return columns;
}

// SQLite's triggers follow the columns of the tables as they are now.
void make_triggers(Session& session) {
    make_rounding_triggers(session);
    make_date_triggers(session);
}

constexpr const char* kVersionTable = "schemaversion";

int recorded_version(Session& session) {
    const Result found = session.run("SELECT MAX(Version) FROM SchemaVersion", {});
    return found.rows.empty() ? 0 : value_as_integer(found.rows[0][0]);
}

void record_version(Session& session, std::size_t version) {
    session.run_script("DELETE FROM SchemaVersion; INSERT INTO SchemaVersion (Version) VALUES (" +
                       std::to_string(version) + ")");
}

// Adds each column of `tables` that the database lacks, to a table that it has.
void add_missing_columns(Session& session, const std::vector<TableDefinition>& tables, const DatabaseColumns& found) {
    for (const TableDefinition& table : tables) {
        const auto existing = found.find(text::to_lower_ascii(table.name));
        if (existing == found.end()) continue;  // its script makes it whole
        for (const ColumnDefinition& column : table.columns)
            if (!existing->second.contains(text::to_lower_ascii(column.name)))
                session.run_script("ALTER TABLE " + table.name + " ADD COLUMN " + column.text);
    }
}

}  // namespace

void upgrade_schema(Session& session, Driver driver, const Schema& schema) {
    const std::size_t current = schema.upgrades().size();
    std::vector<TableDefinition> tables;
    for (const SchemaItem& script : schema.scripts())
        for (TableDefinition& table : tables_created_by(script.statement(driver).sql)) tables.push_back(std::move(table));

    std::size_t version = 0;
    {
        StartTransaction start(session, driver);
        const DatabaseColumns found = database_columns(session, driver);
        // A schema without steps (a test's own) takes no part in versions.
        const bool versioned = current > 0 && found.contains(kVersionTable);
        bool fresh = !versioned;
        for (const TableDefinition& table : tables) fresh = fresh && !found.contains(text::to_lower_ascii(table.name));
        if (versioned) {
            const int recorded = recorded_version(session);
            if (recorded > static_cast<int>(current))
                throw Error(std::string(kDataAccessError),
                            "The database is of schema version " + std::to_string(recorded) +
                                ", newer than this server's " + std::to_string(current) +
                                ": it was upgraded by a newer server");
            version = static_cast<std::size_t>(recorded);
        }
        // The columns first: a script's index may name a column that its table lacks so far.
        add_missing_columns(session, tables, found);
        for (const SchemaItem& script : schema.scripts()) {
            const std::string& sql = script.statement(driver).sql;
            if (!sql.empty()) session.run_script(sql);
        }
        if (current > 0 && !versioned) {
            session.run_script("CREATE TABLE SchemaVersion (Version INTEGER NOT NULL)");
            version = fresh ? current : 0;
            record_version(session, version);
        }
        if (driver == Driver::SQLite) make_triggers(session);
        start.commit();
    }
    for (std::size_t step = version + 1; step <= current; ++step) {
        StartTransaction upgrade(session, driver);
        if (static_cast<std::size_t>(recorded_version(session)) >= step) continue;  // another server ran it
        session.run_script(schema.upgrades()[step - 1].statement(driver).sql);
        record_version(session, step);
        if (driver == Driver::SQLite) make_triggers(session);
        upgrade.commit();
    }
}

}  // namespace zelvantas::data
