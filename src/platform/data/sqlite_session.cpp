// The SQLite driver: the embedded database, one file shared by every connection of the pool.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/data/errors.hpp"
#include "platform/data/result_memory.hpp"
#include "platform/data/running_apart.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_checkpoints.hpp"
#include "platform/data/sqlite_writer.hpp"
#include "platform/data/statement_deadline.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

// How long a connection waits for another one's write to finish before "database is locked".
constexpr int kBusyTimeoutMs = 10'000;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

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
// runs without the authorizer), and the authorizers refuse its name.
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

bool refused_function(const char* function) {
    if (!function) return false;
    if (sqlite3_stricmp(function, "load_extension") == 0) return true;
    for (const PointerFunction& f : kPointerFunctions)
        if (sqlite3_stricmp(function, f.name) == 0) return true;
    return false;
}

void refuse_call(sqlite3_context* context, int, sqlite3_value**) {
    const std::string message = std::string("The function ") +
                                static_cast<const char*>(sqlite3_user_data(context)) + " is not allowed";
    sqlite3_result_error(context, message.c_str(), -1);
}

// The authorizers of statements from outside the schema, in force while such a statement is
// prepared and while it runs (VACUUM attaches its copy as it runs). Neither lets a statement
// reach another database file (ATTACH, which VACUUM INTO needs too), change the connection
// (PRAGMA), control the transaction, load an extension, make or drop a virtual table (its module
// runs code of the library that no table of ours uses) or call a pointer function.
bool reaches_beyond_statement(int action, const char* function) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_PRAGMA:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE:
            return true;
        case SQLITE_FUNCTION:
            return refused_function(function);
        default:
            return false;
    }
}

// A report: reading tables, calling functions and recursive common table expressions only;
// writes (temporary tables included) are denied as well.
int allow_reading_only(void*, int action, const char*, const char* function, const char*, const char*) {
    if (reaches_beyond_statement(action, function)) return SQLITE_DENY;
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

// A caller's SQL text: it may write the database's tables.
int allow_statement_only(void*, int action, const char*, const char* function, const char*, const char*) {
    return reaches_beyond_statement(action, function) ? SQLITE_DENY : SQLITE_OK;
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
void configure_sqlite_once() {
    static const std::string refused = [] {
        std::string settings;
        const auto set = [&](const char* name, int rc) {
            if (rc == SQLITE_OK) return;
            settings += std::string(settings.empty() ? "" : ", ") + name + " (" + sqlite3_errstr(rc) + ")";
        };
        set("page cache", sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0));
        set("memory statistics", sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
        return settings;
    }();
    if (!refused.empty())
        throw Error(std::string(kDatabaseError), "Cannot open the database",
                    "SQLite refused the settings of the server: " + refused);
}

// How many virtual machine steps run between two looks at the interrupt flag.
constexpr int kProgressSteps = 1000;

// The columns of a statement kept prepared, as its last run read them from the declared types,
// and how many times SQLite had compiled it again by then (a table changed): the columns are read
// anew only after such a compilation, not at every run.
struct KeptColumns {
    int compiled = -1;
    std::vector<Column> columns;
    std::vector<bool> undeclared;  // computed columns, whose type comes from their values
};

struct Prepared {
    StatementHandle statement;
    KeptColumns columns;
};

// One connection of its own, on which it runs every statement: the writer's connection, and any
// connection opened without a writer.
class SqliteSession final : public Session {
public:
    explicit SqliteSession(const Settings& settings) {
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
    ~SqliteSession() override {
        // A connection with statements not finalised does not close.
        prepared_.clear();
        sqlite3_close(db_);
    }

    // The checkpoints of the log made beside this connection, the writer, not on its commits.
    void checkpoint_beside() { checkpoints_ = std::make_unique<SqliteCheckpoints>(sqlite3_db_filename(db_, "main"), db_); }

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        return *run_here(sql, params, true);
    }
    // The same; when the statement would write and `may_write` is false, nothing runs (nullopt).
    std::optional<Result> run_here(const std::string& sql, const std::vector<Value>& params, bool may_write) {
        refuse_if_interrupted();
        const StatementHandle statement = prepare(sql);
        if (!may_write && !sqlite3_stmt_readonly(statement.get())) return std::nullopt;
        return execute(statement.get(), params);
    }

    // A statement from outside the schema on this connection, as if it served that statement
    // alone (PooledSqliteSession opens one for each).
    Result run_outside(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how) override {
        return run_apart(sql, params, how, [](const std::function<void()>& write) { write(); });
    }

    // Runs its argument while no other connection of the database writes: the writer's turn held.
    using WriterTurn = std::function<void(const std::function<void()>&)>;

    // A statement from outside the schema, on this connection opened for it alone. A report runs
    // in a deferred transaction, which keeps the rows it reads consistent and, in WAL mode, reads
    // beside the writer without waiting for it: a long report never holds up a write. The
    // authorizer refuses anything but reading when the statement is prepared. A caller's SQL text
    // that only reads runs on its own within the time limit; one that writes waits for
    // `writer_turn`, so that it writes between two groups of the writer and never inside one,
    // and runs in a transaction of its own within the write limit, past which it is interrupted
    // and rolled back.
    Result run_apart(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how,
                     const WriterTurn& writer_turn) {
        refuse_if_interrupted();
        if (in_transaction()) fail("A statement from outside the schema cannot run inside an open transaction");
        ResultMemory memory(how.memory_limit, how.charge);
        timed_out_ = false;
        if (how.read_only) {
            if (sqlite3_exec(db_, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
            const RollBack roll_back{db_};
            const Limits limits(*this, allow_reading_only, how.memory_limit, how.time_limit);
            const StatementHandle statement = prepare(sql);
            if (!sqlite3_stmt_readonly(statement.get())) fail("Only statements that read are allowed");
            return limits.ended(how.time_limit, [&] { return execute(statement.get(), params, nullptr, &memory); });
        }
        {
            const Limits limits(*this, allow_statement_only, how.memory_limit, how.time_limit);
            const StatementHandle statement = prepare(sql);
            if (sqlite3_stmt_readonly(statement.get()))
                return limits.ended(how.time_limit, [&] { return execute(statement.get(), params, nullptr, &memory); });
        }
        const std::chrono::milliseconds limit = how.write_limit.count() > 0 ? how.write_limit : how.time_limit;
        std::optional<Result> written;
        writer_turn([&] {
            refuse_if_interrupted();
            timed_out_ = false;
            check(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
            const RollBack roll_back{db_};
            {
                const Limits limits(*this, allow_statement_only, how.memory_limit, limit);
                const StatementHandle statement = prepare(sql);
                written = limits.ended(limit, [&] { return execute(statement.get(), params, nullptr, &memory); },
                                       "held the database's write lock longer than its limit of ",
                                       "; nothing it did was kept");
            }
            check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
        });
        return std::move(*written);
    }

    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override {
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
    // Whether the statement of `sql`, kept prepared as run_prepared() keeps it, only reads; and
    // whether it is a query besides, giving rows (statements that control the transaction count as
    // reading, and give none).
    struct Reading {
        bool only = false;
        bool query = false;
    };
    Reading kept_reading(const std::string& sql) {
        refuse_if_interrupted();
        sqlite3_stmt* statement = prepared(sql).statement.get();
        const bool only = sqlite3_stmt_readonly(statement);
        return {only, only && sqlite3_column_count(statement) > 0};
    }

    // Only declared types are known before a statement runs: a computed column is described as
    // Text.
    std::vector<Column> describe(const std::string& sql) override {
        sqlite3_stmt* raw = nullptr;
        check(sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &raw, nullptr));
        const StatementHandle statement(raw);
        if (!statement) fail("The statement is empty");
        std::vector<Column> columns;
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
            const std::optional<Column> column = declared(statement.get(), c);
            columns.push_back(column ? *column : Column{sqlite3_column_name(statement.get(), c)});
        }
        return columns;
    }

    void run_script(const std::string& sql) override {
        refuse_if_interrupted();
        char* error = nullptr;
        if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            fail(rc, message);
        }
    }

    // IMMEDIATE takes the write lock at once: a transaction that first reads and later writes
    // could otherwise fail at its first write without waiting for the other writer.
    void begin() override { run_kept("BEGIN IMMEDIATE"); }
    void commit() override { run_kept("COMMIT"); }
    void rollback() override { run_kept("ROLLBACK"); }
    void savepoint(const std::string& name) override { run_kept("SAVEPOINT " + name); }
    void release_savepoint(const std::string& name) override { run_kept("RELEASE SAVEPOINT " + name); }
    bool in_transaction() const override { return !sqlite3_get_autocommit(db_); }
    bool usable() const override { return !interrupted_; }
    void interrupt() noexcept override {
        interrupted_ = true;
        sqlite3_interrupt(db_);
    }

private:
    // What no statement may reach on this connection: registering addresses as full-text
    // tokenizers, the pointer functions, and (defensive mode) the writes that can corrupt the
    // file whatever the statement, such as to the schema table or raw pages.
    void guard_the_library() {
        set_option(SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, "the full-text tokenizer switch");
#ifdef SQLITE_DBCONFIG_DEFENSIVE
        set_option(SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive mode");
#endif
        for (const char* name : pointer_functions_built_in())
            for (const int arguments : {1, 2})
                check(sqlite3_create_function_v2(db_, name, arguments, SQLITE_UTF8, const_cast<char*>(name),
                                                 refuse_call, nullptr, nullptr, nullptr));
    }

    void set_option(int option, int value, const std::string& what) {
        int now = -1;
        if (sqlite3_db_config(db_, option, value, &now) != SQLITE_OK || now != value)
            fail("Cannot set " + what + " of the database connection");
    }

    // A statement that controls the transaction, kept prepared like the schema's: a script would be
    // compiled again at every run.
    void run_kept(const std::string& sql) {
        refuse_if_interrupted();
        sqlite3_stmt* statement = prepared(sql).statement.get();
        const int rc = sqlite3_step(statement);
        const std::string message = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) fail(rc, message);
    }

    // The statement of `sql`, prepared at its first run on this connection.
    Prepared& prepared(const std::string& sql) {
        auto found = prepared_.find(sql);
        if (found == prepared_.end()) found = prepared_.emplace(sql, Prepared{prepare(sql), {}}).first;
        return found->second;
    }

    void refuse_if_interrupted() const {
        if (interrupted_) fail("The statement was interrupted: the server is stopping");
    }

    static std::string seconds(std::chrono::milliseconds limit) {
        return std::to_string(limit.count() / 1000) + " s";
    }

    // The read-only transaction of a report ends however the report ended.
    struct RollBack {
        sqlite3* db;
        ~RollBack() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
    };

    // The authorizer, the time limit and the largest value of one statement from outside the
    // schema, in force while this object lives. The time limit is a deadline that interrupts the
    // statement wherever it is; the progress handler ends it when the connection is interrupted
    // (an interrupt that came before the statement began, which SQLite forgets).
    class Limits {
    public:
        using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);
        Limits(SqliteSession& session, Authorizer authorizer, std::size_t memory_limit,
               std::chrono::milliseconds time_limit)
            : session_(session),
              length_(sqlite3_limit(session.db_, SQLITE_LIMIT_LENGTH,
                                    int(std::min<std::size_t>(memory_limit, std::numeric_limits<int>::max())))),
              deadline_(time_limit, [&session] {
                  session.timed_out_ = true;
                  sqlite3_interrupt(session.db_);
              }) {
            sqlite3_set_authorizer(session_.db_, authorizer, nullptr);
            sqlite3_progress_handler(session_.db_, kProgressSteps, &Limits::progress, &session_);
        }
        ~Limits() {
            sqlite3_progress_handler(session_.db_, 0, nullptr, nullptr);
            sqlite3_set_authorizer(session_.db_, nullptr, nullptr);
            sqlite3_limit(session_.db_, SQLITE_LIMIT_LENGTH, length_);
        }
        Limits(const Limits&) = delete;
        Limits& operator=(const Limits&) = delete;

        // What `run` gives; when it fails because the deadline came, the error says so:
        // "The statement <reached><limit><after>".
        template <typename Run>
        Result ended(std::chrono::milliseconds limit, Run run,
                     std::string_view reached = "ran longer than its time limit of ",
                     std::string_view after = "") const {
            try {
                return run();
            } catch (const Error&) {
                if (session_.timed_out_)
                    fail("The statement " + std::string(reached) + seconds(limit) + std::string(after));
                throw;
            }
        }

    private:
        // Non-zero ends the statement with SQLITE_INTERRUPT.
        static int progress(void* context) { return static_cast<SqliteSession*>(context)->interrupted_ ? 1 : 0; }
        SqliteSession& session_;
        const int length_;  // the connection's own limit, back when the statement ends
        const StatementDeadline deadline_;
    };

    // Another connection (the pool's writer) may have changed the schema since this one last
    // read it. Statements compiled against the old schema are compiled again when they run, but
    // one that checks names as it is prepared (ALTER TABLE ... RENAME COLUMN) fails against it:
    // outside a transaction, a failed prepare reads the schema anew and tries once more.
    StatementHandle prepare(const std::string& sql) const {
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

    // `kept`, for a statement kept prepared, holds its columns as read at its last run; `memory`,
    // for a statement from outside the schema, bounds its rows.
    Result execute(sqlite3_stmt* statement, const std::vector<Value>& params, KeptColumns* kept = nullptr,
                   ResultMemory* memory = nullptr) const {
        for (std::size_t i = 0; i < params.size(); ++i) bind(statement, int(i) + 1, params[i]);

        // The first step comes before the columns are read: a statement prepared earlier is
        // compiled again there when a table changed since ("SELECT *" gains the new columns).
        int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail_step(rc, memory);
        Result result;
        const int columns = sqlite3_column_count(statement);
        const int compiled = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
        std::vector<bool> undeclared;
        if (kept && kept->compiled == compiled) {
            result.columns = kept->columns;
            undeclared = kept->undeclared;
        } else {
            result.columns.reserve(std::size_t(columns));
            for (int c = 0; c < columns; ++c) {
                const std::optional<Column> column = declared(statement, c);
                undeclared.push_back(!column);
                result.columns.push_back(column ? *column : Column{sqlite3_column_name(statement, c)});
            }
            if (kept) *kept = {compiled, result.columns, undeclared};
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
        for (std::size_t c = 0; c < undeclared.size(); ++c)
            if (undeclared[c]) result.columns[c].type = stored_type(result.rows, c);
        if (!sqlite3_stmt_readonly(statement)) result.affected = sqlite3_changes64(db_);
        return result;
    }

    [[noreturn]] static void fail(const std::string& message) {
        throw Error(std::string(kDatabaseError), message);
    }
    // The database still busy with another connection past the wait is a ConflictError.
    [[noreturn]] static void fail(int rc, const std::string& message) {
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) throw ConflictError(message);
        fail(message);
    }

    // A value larger than the connection's length limit, which a bounded statement sets to its
    // memory limit, is that limit reached.
    [[noreturn]] void fail_step(int rc, const ResultMemory* memory) const {
        if (memory && (rc & 0xff) == SQLITE_TOOBIG) memory->exceeded();
        fail(rc, sqlite3_errmsg(db_));
    }

    void check(int rc) const {
        if (rc != SQLITE_OK) fail(rc, sqlite3_errmsg(db_));
    }

    // A schema item holds one statement; SQLite would silently ignore a second one.
    void refuse_second_statement(const char* tail, const char* end) const {
        while (tail && tail < end) {
            sqlite3_stmt* next = nullptr;
            check(sqlite3_prepare_v2(db_, tail, int(end - tail), &next, &tail));
            if (next) {
                sqlite3_finalize(next);
                fail("The SQL text holds more than one statement");
            }
        }
    }

    // Texts and bytes are bound in place, not copied (SQLITE_STATIC): the values outlive the run of
    // the statement, and a statement kept prepared drops its bindings when its run ends.
    void bind(sqlite3_stmt* statement, int index, const Value& value) const {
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

    static std::optional<Column> declared(sqlite3_stmt* statement, int c) {
        return declared_column(sqlite3_column_name(statement, c), sqlite3_column_decltype(statement, c));
    }

    static Value column(sqlite3_stmt* statement, int c) {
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

    sqlite3* db_ = nullptr;
    // Set by interrupt() from any thread; the connection refuses every statement afterwards.
    std::atomic<bool> interrupted_{false};
    // Whether the deadline of the outside statement running now came (set by its thread).
    std::atomic<bool> timed_out_{false};
    // The statements of the schema's named items, prepared at their first run on this connection.
    std::unordered_map<std::string, Prepared> prepared_;
    std::unique_ptr<SqliteCheckpoints> checkpoints_;  // closed after the connection
};

// A connection of a pool with a writer (sqlite_writer.hpp): it reads on a connection of its own and
// writes through the writer. A transaction runs on the writer from its beginning to its end, its
// reads included; a write outside a transaction is a transaction of its own there. A query kept
// prepared, outside a transaction, runs on the writer's warm connection when its turn is free,
// and never waits for it: while another call holds the turn it runs on the own connection, whose
// page cache each COMMIT of the writer drops. A transaction that a caller's statement began
// ("BEGIN" as a command) keeps everything on the own connection.
class PooledSqliteSession final : public Session {
public:
    PooledSqliteSession(const Settings& settings, std::shared_ptr<SqliteWriter> writer)
        : settings_(settings), own_(settings), writer_(std::move(writer)) {}

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        if (member_) return on_writer([&](Session& writer) { return writer.run(sql, params); });
        if (own_.in_transaction()) return own_.run(sql, params);
        if (std::optional<Result> read = own_.run_here(sql, params, false)) return std::move(*read);
        return written([&](Session& writer) { return writer.run(sql, params); });
    }

    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override {
        if (member_) return on_writer([&](Session& writer) { return writer.run_prepared(sql, params); });
        if (own_.in_transaction()) return own_.run_prepared(sql, params);
        const SqliteSession::Reading reading = own_.kept_reading(sql);
        if (!reading.only) return written([&](Session& writer) { return writer.run_prepared(sql, params); });
        const auto read = [&](Session& session) { return session.run_prepared(sql, params); };
        if (reading.query)
            if (std::optional<Result> on_writer = writer_->if_free(this, read)) return std::move(*on_writer);
        return read(own_);
    }

    // A report or a caller's SQL text runs on a connection opened for it alone and closed after
    // it, never on the writer nor on this pooled one: what it leaves in the session (temporary
    // triggers, tables and views) ends with it and reaches no other call. Its temporary storage
    // is in files (deleted as the connection closes), not in the server's memory. A statement that
    // writes takes the writer's turn between two groups, whose members wait for it as for one
    // of their own: its time limit or an interruption undoes its own work alone.
    Result run_outside(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how) override {
        if (member_)
            throw Error(std::string(kDatabaseError),
                        "A statement from outside the schema cannot run inside an open transaction");
        SqliteSession apart(settings_);
        apart.run_script("PRAGMA temp_store = FILE");
        const RunningApart::Scope running(running_apart_, apart, !own_.usable());
        return apart.run_apart(sql, params, how,
                               [&](const std::function<void()>& write) { writer_->while_held(this, write); });
    }

    std::vector<Column> describe(const std::string& sql) override {
        if (member_) return on_writer([&](Session& writer) { return writer.describe(sql); });
        return own_.describe(sql);
    }

    // Scripts (tables, upgrades) run alone on the writer outside a transaction.
    void run_script(const std::string& sql) override {
        if (member_) return on_writer([&](Session& writer) { writer.run_script(sql); });
        if (own_.in_transaction()) return own_.run_script(sql);
        writer_->alone(this, [&](Session& writer) { writer.run_script(sql); });
    }

    void savepoint(const std::string& name) override {
        if (!member_) return own_.savepoint(name);
        on_writer([&](Session& writer) { writer.savepoint(name); });
    }
    void release_savepoint(const std::string& name) override {
        if (!member_) return own_.release_savepoint(name);
        on_writer([&](Session& writer) { writer.release_savepoint(name); });
    }

    // While it waits in line for the writer's turn this connection stands aside as well: it is
    // idle until the turn comes, and its place serves a caller that only reads meanwhile.
    void begin() override {
        if (own_.in_transaction()) return own_.begin();
        const StandingAside aside(waits_apart);
        member_.emplace(*writer_, this);
    }
    // Returns once the group's COMMIT is on the disk; the turn passed on before, and this
    // connection stands aside (waits_apart) while it waits.
    void commit() override {
        if (!member_) return own_.commit();
        Synced synced;
        try {
            synced = member_->commit();
        } catch (...) {
            member_.reset();
            throw;
        }
        member_.reset();
        const StandingAside aside(waits_apart);
        synced.get();
    }
    void rollback() override {
        if (!member_) return own_.rollback();
        member_->rollback();
        member_.reset();
    }
    bool in_transaction() const override { return member_.has_value() || own_.in_transaction(); }
    bool usable() const override { return own_.usable(); }
    void interrupt() noexcept override {
        own_.interrupt();
        writer_->interrupt(this);
        running_apart_.interrupt();
    }

private:
    // Tells `tell` of a wait apart while it lives.
    class StandingAside {
    public:
        explicit StandingAside(const std::function<void(bool)>& tell) : tell_(tell) {
            if (tell_) tell_(true);
        }
        ~StandingAside() {
            if (tell_) tell_(false);
        }
        StandingAside(const StandingAside&) = delete;
        StandingAside& operator=(const StandingAside&) = delete;

    private:
        const std::function<void(bool)>& tell_;
    };

    template <typename Run>
    auto on_writer(Run run) -> decltype(run(std::declval<Session&>())) {
        Session& writer = member_->statements();
        try {
            return run(writer);
        } catch (...) {
            member_->after_failure();
            throw;
        }
    }

    // A write outside a transaction, as a transaction of one statement.
    template <typename Run>
    Result written(Run run) {
        begin();
        Result result;
        try {
            result = on_writer(run);
        } catch (...) {
            rollback();
            throw;
        }
        commit();
        return result;
    }

    const Settings settings_;
    SqliteSession own_;
    const std::shared_ptr<SqliteWriter> writer_;
    std::optional<SqliteWriter::Member> member_;  // this connection's transaction open on the writer
    RunningApart running_apart_;
};

}  // namespace

std::unique_ptr<Session> open_sqlite(const Settings& settings, std::shared_ptr<SqliteWriter> writer) {
    configure_sqlite_once();
    if (writer) return std::make_unique<PooledSqliteSession>(settings, std::move(writer));
    return std::make_unique<SqliteSession>(settings);
}

std::unique_ptr<Session> open_sqlite_writer(const Settings& settings) {
    configure_sqlite_once();
    auto session = std::make_unique<SqliteSession>(settings);
    // Every transaction on the writer is a savepoint, whose pages' earlier contents SQLite keeps
    // in a sub-journal until it ends: in memory, not in a temporary file made, written and
    // deleted for each transaction. Nothing durable goes there; the log is synced as before.
    session->run_script("PRAGMA synchronous = FULL; PRAGMA temp_store = MEMORY");
    session->checkpoint_beside();
    return session;
}

}  // namespace zelvantas::data
