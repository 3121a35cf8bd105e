#include "platform/data/schema_upgrade.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/errors.hpp"
#include "platform/data/kept_sums_triggers.hpp"
#include "platform/data/sqlite_dates.hpp"
#include "platform/data/sqlite_rounding.hpp"
#include "platform/data/sqlite_triggers.hpp"
#include "platform/data/table_definitions.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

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

// The triggers made from descriptions rather than written in the scripts: those that keep the
// customer sums, where the schema has them, and SQLite's, which follow the columns of the tables as
// they are now, their UPDATE made `as` said. The sums' triggers are made first, so that SQLite,
// which fires a table's triggers newest first, runs them after the rounding triggers, in the order
// of the databases made so far.
void make_triggers(Session& session, Driver driver, bool keeps_sums, Rewriting as) {
    if (keeps_sums) make_kept_sums_triggers(session, driver);
    if (driver != Driver::SQLite) return;
    make_rounding_triggers(session, as);
    make_date_triggers(session, as);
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

// Gives the database every table, column and index of the schema: the columns that its tables
// lack (`found` is what it has), then the start-up scripts, which make the missing tables and
// indexes. The columns first: a script's index may name a column that its table lacks so far.
void complete_tables(Session& session, Driver driver, const Schema& schema,
                     const std::vector<TableDefinition>& tables, const DatabaseColumns& found) {
    add_missing_columns(session, tables, found);
    for (const SchemaItem& script : schema.scripts()) {
        const std::string& sql = script.statement(driver).sql;
        if (!sql.empty()) session.run_script(sql);
    }
}

}  // namespace

void upgrade_schema(Session& session, Driver driver, const Schema& schema, const UpgradeProgress& progress) {
    const std::size_t current = schema.upgrades().size();
    std::vector<TableDefinition> tables;
    for (const SchemaItem& script : schema.scripts())
        for (TableDefinition& table : tables_created_by(script.statement(driver).sql)) tables.push_back(std::move(table));
    bool keeps_sums = false;
    for (const TableDefinition& table : tables) keeps_sums = keeps_sums || text::iequals(table.name, kKeptSumsTable);

    std::size_t version = 0;
    {
        StartTransaction start(session, driver);
        // Before anything alters a table: SQLite checks the whole schema then.
        if (driver == Driver::SQLite) drop_rewrites_of_gone_triggers(session);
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
        complete_tables(session, driver, schema, tables, found);
        if (current > 0 && !versioned) {
            session.run_script("CREATE TABLE SchemaVersion (Version INTEGER NOT NULL)");
            version = fresh ? current : 0;
            record_version(session, version);
        }
        make_triggers(session, driver, keeps_sums, Rewriting::apart);
        start.commit();
    }
    for (std::size_t step = version + 1; step <= current; ++step) {
        StartTransaction upgrade(session, driver);
        if (static_cast<std::size_t>(recorded_version(session)) >= step) continue;  // another server ran it
        if (progress)
            progress("Upgrading the database: step " + std::to_string(step - version) + " of " +
                     std::to_string(current - version) + ", to schema version " + std::to_string(step));
        // A step may drop and rename tables.
        make_triggers(session, driver, keeps_sums, Rewriting::in_body);
        session.run_script(schema.upgrades()[step - 1].statement(driver).sql);
        // A step that made a table again from the columns it had when the step was written left
        // out the columns added since.
        complete_tables(session, driver, schema, tables, database_columns(session, driver));
        record_version(session, step);
        make_triggers(session, driver, keeps_sums, Rewriting::apart);
        upgrade.commit();
    }
}

}  // namespace zelvantas::data
