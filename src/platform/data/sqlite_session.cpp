// The SQLite driver's connection: one file shared by every connection of the pool.
#include "platform/data/sqlite_session.hpp"

#include <cstdlib>
#include <string>

#include "platform/data/errors.hpp"
#include "platform/data/outcome_digest.hpp"
#include "platform/data/sqlite_kept_tables.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

// How long a connection waits for another one's write to finish before "database is locked".
constexpr int kBusyTimeoutMs = 10'000;

// The type of a column declared in a table, read the way SQLite gives declared types their
// affinity, with the names our tables use for dates, Booleans and 64-bit integers.
std::optional<Column> declared_column(const char* name, const char* declared) {
    if (!declared) return std::nullopt;
    const std::string type = text::to_upper_ascii(declared);
    const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
    Column column{name, FieldType::Text, 0};
    if (has("BOOL")) {
        column.type = FieldType::Boolean;
    } else if (has("BIGINT")) {
        column.type = FieldType::LargeInt;
    } else if (has("INT")) {
        column.type = FieldType::Integer;
    } else if (has("CHAR") || has("CLOB") || has("TEXT")) {
        // VARCHAR(30): the size in parentheses.
        const std::size_t open = type.find('(');
        if (open != std::string::npos) column.size = std::atoi(type.c_str() + open + 1);
    } else if (has("BLOB") || has("BYTEA") || has("BINARY")) {
        column.type = FieldType::Blob;
    } else if (has("DATE") || has("TIME")) {
        column.type = FieldType::DateTime;
    } else if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL") ||
               has("MONEY")) {
        column.type = FieldType::Double;
    }
    return column;
}

// A column computed by an expression has no declared type: it takes the type of its first
// value that is not NULL (Text when there is none).
FieldType stored_type(const std::vector<std::vector<Value>>& rows, std::size_t c) {
    for (const auto& row : rows) {
        if (std::holds_alternative<std::int64_t>(row[c])) return FieldType::LargeInt;
        if (std::holds_alternative<double>(row[c])) return FieldType::Double;
        if (std::holds_alternative<std::string>(row[c])) return FieldType::Text;
    }
    return FieldType::Text;
}

// SQL functions that take or hand out addresses in the server's memory, with the compile option
// that builds each into the library. The full-text module's fts3_tokenizer gives the address of a
// tokenizer and, with two arguments, registers any address as one, which the module then calls:
// a statement could read the server's memory layout or make it jump anywhere. Where the library
// has such a function, every connection replaces it by one that refuses (a trigger a caller made
// runs inside the schema's statements, whose authorizer looks at writes alone), and the
// authorizers of statements from outside the schema refuse its name.
struct PointerFunction {
    const char* name;
    const char* compile_option;
};
constexpr PointerFunction kPointerFunctions[] = {{"fts3_tokenizer", "ENABLE_FTS3"}};

// The pointer functions the library was built with, read once from its compile options.
const std::vector<const char*>& pointer_functions_built_in() {
    static const std::vector<const char*> built_in = [] {
        std::vector<const char*> names;
        for (const PointerFunction& f : kPointerFunctions)
            if (sqlite3_compileoption_used(f.compile_option)) names.push_back(f.name);
        return names;
    }();
    return built_in;
}

void refuse_call(sqlite3_context* context, int, sqlite3_value**) {
    const std::string message = std::string("The function ") +
                                static_cast<const char*>(sqlite3_user_data(context)) + " is not allowed";
    sqlite3_result_error(context, message.c_str(), -1);
}

}  // namespace

bool refused_function(const char* function) {
    if (!function) return false;
    if (sqlite3_stricmp(function, "load_extension") == 0) return true;
    for (const PointerFunction& f : kPointerFunctions)
        if (sqlite3_stricmp(function, f.name) == 0) return true;
    return false;
}

// SQLite's process-wide settings, made before its first connection opens (they cannot change once
// SQLite is in use: when another part of the process used SQLite first, SQLite refuses them, and
// the server does not start with settings other than its own).
// Page caches take their pages one by one as they need them instead of a block of 20 pages at
// once: every temporary b-tree of a statement (DISTINCT, GROUP BY, a materialised subquery, the
// rows of RETURNING) has a page cache of its own, and that block, taken and given back several
// times per call, made the C library grow and shrink the heap and the kernel fault its pages in
// anew each time. Memory statistics are off: they took a mutex shared by every connection of the
// process at each allocation, and nothing reads them.
// A savepoint keeps the earlier contents of the pages it changes in a statement journal, held in
// memory in pieces as large as the size at which the journal moves to a temporary file. Every
// transaction on the writer is a savepoint (sqlite_writer.hpp): its journal, about a dozen pages,
// takes one such piece, where a journal that never leaves memory (temp_store = MEMORY) takes
// pieces of 1 KiB, four allocations a page, freed again at each RELEASE. The piece stays below the
// size from which the server's heap maps each allocation on its own (heap_settings.hpp), so that
// it is not mapped and unmapped for every transaction. A transaction that changes more than about
// 30 pages moves its journal to a temporary file, which serves until its group commits. A
// statement from outside the schema that writes keeps as much of its journal in memory.
constexpr int kStatementJournalSpill = 120 << 10;

void configure_sqlite_once() {
    static const std::string refused = [] {
        std::string settings;
        const auto set = [&](const char* name, int rc) {
            if (rc == SQLITE_OK) return;
            settings += std::string(settings.empty() ? "" : ", ") + name + " (" + sqlite3_errstr(rc) + ")";
        };
        set("page cache", sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0));
        set("memory statistics", sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
        set("statement journal", sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpill));
        return settings;
    }();
    if (!refused.empty())
        throw Error(std::string(kDatabaseError), "Cannot open the database",
                    "SQLite refused the settings of the server: " + refused);
}

SqliteSession::SqliteSession(const Settings& settings) {
    const int rc = sqlite3_open_v2(settings.database.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        throw Error(std::string(kDatabaseError), "Cannot open the database",
                    "Cannot open the database \"" + settings.database + "\": " + message);
    }
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_set_authorizer(db_, allow_schema_statement, nullptr);
        guard_the_library();
        // Write-ahead logging lets readers go on while one connection writes. FULL syncs the
        // log at every commit: a commit answered survives a crash of the machine, whatever
        // the library's built-in default.
        run_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

SqliteSession::~SqliteSession() {
    // A connection with statements not finalised does not close.
    prepared_.clear();
    sqlite3_close(db_);
}

std::optional<Result> SqliteSession::run_here(const std::string& sql, const std::vector<Value>& params,
                                              bool may_write) {
    refuse_if_interrupted();
    const StatementHandle statement = prepare(sql);
    if (!may_write && !sqlite3_stmt_readonly(statement.get())) return std::nullopt;
    return execute(statement.get(), params);
}

Result SqliteSession::run_prepared(const std::string& sql, const std::vector<Value>& params) {
    refuse_if_interrupted();
    Prepared& kept = prepared(sql);
    sqlite3_stmt* statement = kept.statement.get();
    // Reset however the run ends: a statement left part-way holds its read snapshot open.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement};
    return execute(statement, params, &kept.columns);
}

SqliteSession::Reading SqliteSession::kept_reading(const std::string& sql) {
    refuse_if_interrupted();
    sqlite3_stmt* statement = prepared(sql).statement.get();
    const bool only = sqlite3_stmt_readonly(statement);
    return {only, only && sqlite3_column_count(statement) > 0};
}

std::vector<Column> SqliteSession::describe(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &raw, nullptr));
    const StatementHandle statement(raw);
    if (!statement) fail("The statement is empty");
    return columns_of(statement.get(), nullptr);
}

void SqliteSession::run_script(const std::string& sql) {
    refuse_if_interrupted();
    char* error = nullptr;
    if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        fail(rc, message);
    }
}

void SqliteSession::guard_the_library() {
    set_option(SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, "the full-text tokenizer switch");
#ifdef SQLITE_DBCONFIG_DEFENSIVE
    set_option(SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive mode");
#endif
    for (const char* name : pointer_functions_built_in())
        for (const int arguments : {1, 2})
            check(sqlite3_create_function_v2(db_, name, arguments, SQLITE_UTF8, const_cast<char*>(name),
                                             refuse_call, nullptr, nullptr, nullptr));
}

void SqliteSession::set_option(int option, int value, const std::string& what) {
    int now = -1;
    if (sqlite3_db_config(db_, option, value, &now) != SQLITE_OK || now != value)
        fail("Cannot set " + what + " of the database connection");
}

void SqliteSession::run_kept(const std::string& sql) {
    refuse_if_interrupted();
    sqlite3_stmt* statement = prepared(sql).statement.get();
    const int rc = sqlite3_step(statement);
    const std::string message = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) fail(rc, message);
}

Prepared& SqliteSession::prepared(const std::string& sql) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) found = prepared_.emplace(sql, Prepared{prepare(sql), {}}).first;
    return found->second;
}

StatementHandle SqliteSession::prepare(const std::string& sql) const {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &raw, &tail);
    if (rc == SQLITE_ERROR && sqlite3_get_autocommit(db_) &&
        sqlite3_exec(db_, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK)
        rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &raw, &tail);
    check(rc);
    StatementHandle statement(raw);
    if (!statement) fail("The statement is empty");
    refuse_second_statement(tail, sql.c_str() + sql.size());
    return statement;
}

Result SqliteSession::execute(sqlite3_stmt* statement, const std::vector<Value>& params, KeptColumns* kept,
                              ResultMemory* memory) const {
    for (std::size_t i = 0; i < params.size(); ++i) bind(statement, int(i) + 1, params[i]);

    // The first step comes before the columns are read: a statement prepared earlier is
    // compiled again there when a table changed since ("SELECT *" gains the new columns).
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail_step(rc, memory);
    Result result;
    const int columns = sqlite3_column_count(statement);
    const int compiled = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    // Read at this run: the columns of a statement not kept, or of a kept one compiled again.
    std::shared_ptr<std::vector<Column>> read;
    std::vector<std::size_t> read_computed;
    if (!kept || kept->compiled != compiled) {
        read = std::make_shared<std::vector<Column>>(columns_of(statement, &read_computed));
        if (kept)
            *kept = {compiled, read, std::make_shared<const ColumnNames>(*read), read_computed,
                     column_names_digest(*read)};
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(statement)) {
        auto& row = result.rows.emplace_back();
        row.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c) {
            row.push_back(column(statement, c));
            if (memory) memory->count(row.back());
        }
    }
    if (rc != SQLITE_DONE) fail_step(rc, memory);
    if (kept) {
        result.names = kept->names;
        result.names_digest = kept->names_digest;
    }
    const std::vector<std::size_t>& computed = kept ? kept->computed : read_computed;
    if (computed.empty()) {
        result.columns = kept ? kept->columns : std::move(read);
    } else {
        // A computed column's type comes from this result's values: the result has columns of its own.
        auto typed = kept ? std::make_shared<std::vector<Column>>(*kept->columns) : std::move(read);
        for (const std::size_t c : computed) (*typed)[c].type = stored_type(result.rows, c);
        result.columns = std::move(typed);
    }
    if (!sqlite3_stmt_readonly(statement)) result.affected = sqlite3_changes64(db_);
    return result;
}

void SqliteSession::fail(const std::string& message) {
    throw Error(std::string(kDatabaseError), message);
}

void SqliteSession::fail(int rc, const std::string& message) {
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) throw ConflictError(message);
    fail(message);
}

void SqliteSession::fail_step(int rc, const ResultMemory* memory) const {
    if (memory && (rc & 0xff) == SQLITE_TOOBIG) memory->exceeded();
    fail(rc, sqlite3_errmsg(db_));
}

void SqliteSession::refuse_second_statement(const char* tail, const char* end) const {
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        check(sqlite3_prepare_v2(db_, tail, int(end - tail), &next, &tail));
        if (next) {
            sqlite3_finalize(next);
            fail("The SQL text holds more than one statement");
        }
    }
}

void SqliteSession::bind(sqlite3_stmt* statement, int index, const Value& value) const {
    int rc = SQLITE_OK;
    if (const auto* s = std::get_if<std::string>(&value))
        rc = sqlite3_bind_text(statement, index, s->data(), int(s->size()), SQLITE_STATIC);
    else if (const auto* b = std::get_if<Bytes>(&value))
        rc = sqlite3_bind_blob(statement, index, b->bytes.data(), int(b->bytes.size()), SQLITE_STATIC);
    else if (const auto* n = std::get_if<std::int64_t>(&value))
        rc = sqlite3_bind_int64(statement, index, *n);
    else if (const auto* d = std::get_if<double>(&value))
        rc = sqlite3_bind_double(statement, index, *d);
    else
        rc = sqlite3_bind_null(statement, index);
    check(rc);
}

std::vector<Column> SqliteSession::columns_of(sqlite3_stmt* statement, std::vector<std::size_t>* computed) {
    std::vector<Column> columns;
    const int count = sqlite3_column_count(statement);
    columns.reserve(std::size_t(count));
    for (int c = 0; c < count; ++c) {
        const char* name = sqlite3_column_name(statement, c);
        std::optional<Column> column = declared_column(name, sqlite3_column_decltype(statement, c));
        if (!column && computed) computed->push_back(std::size_t(c));
        columns.push_back(column ? std::move(*column) : Column{name});
    }
    return columns;
}

Value SqliteSession::column(sqlite3_stmt* statement, int c) {
    switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(statement, c);
        case SQLITE_FLOAT: return sqlite3_column_double(statement, c);
        case SQLITE_NULL: return std::monostate{};
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
            return std::string(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, c)));
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            return std::string(text, std::size_t(sqlite3_column_bytes(statement, c)));
        }
    }
}

std::unique_ptr<Session> open_sqlite_writer(const Settings& settings, BackgroundFailures failures,
                                            std::shared_ptr<SqliteLogGate> gate) {
    configure_sqlite_once();
    auto session = std::make_unique<SqliteSession>(settings);
    // Every transaction on the writer is a savepoint, whose pages' earlier contents SQLite keeps
    // in a statement journal until it ends: in memory up to kStatementJournalSpill, not in a
    // temporary file made, written and deleted for each transaction. Nothing durable goes there;
    // the log is synced as before.
    session->run_script("PRAGMA synchronous = FULL");
    session->checkpoint_beside(std::move(failures), std::move(gate));
    return session;
}

}  // namespace zelvantas::data
