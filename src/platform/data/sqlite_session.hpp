#pragma once
// One SQLite connection of its own, on which it runs every statement: the writer's connection, a
// connection opened without a writer, the own connection of a pooled one (sqlite_pooled_session.cpp)
// and the connection apart of a statement from outside the schema (sqlite_outside_statement.cpp).
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/result_memory.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_checkpoints.hpp"

namespace zelvantas::data {

// SQLite's process-wide settings, made once before its first connection opens.
void configure_sqlite_once();

// Whether no statement may call `function`: it loads code into the server or hands out
// addresses in its memory.
bool refused_function(const char* function);

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The columns of a statement kept prepared, as its last run read them from the declared types,
// and how many times SQLite had compiled it again by then (a table changed): the columns are read
// anew only after such a compilation, not at every run, and its results share them.
struct KeptColumns {
    int compiled = -1;
    std::shared_ptr<const std::vector<Column>> columns;
    std::shared_ptr<const ColumnNames> names;
    // The positions of computed columns, whose type each result takes from its values.
    std::vector<std::size_t> computed;
    std::uint64_t names_digest = 0;  // column_names_digest of the columns
};

struct Prepared {
    StatementHandle statement;
    KeptColumns columns;
};

class SqliteSession final : public Session {
public:
    explicit SqliteSession(const Settings& settings);
    ~SqliteSession() override;

    // The checkpoints of the log made beside this connection, the writer, not on its commits.
    void checkpoint_beside(BackgroundFailures failures, std::shared_ptr<SqliteLogGate> gate) {
        checkpoints_ = std::make_unique<SqliteCheckpoints>(sqlite3_db_filename(db_, "main"), db_, std::move(failures),
                                                           std::move(gate));
    }

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        return *run_here(sql, params, true);
    }
    // The same; when the statement would write and `may_write` is false, nothing runs (nullopt).
    std::optional<Result> run_here(const std::string& sql, const std::vector<Value>& params, bool may_write);

    // A statement from outside the schema on this connection, as if it served that statement
    // alone (PooledSqliteSession opens one for each).
    Result run_outside(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how) override;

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
                     const WriterTurn& writer_turn);

    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override;
    // Whether the statement of `sql`, kept prepared as run_prepared() keeps it, only reads; and
    // whether it is a query besides, giving rows (statements that control the transaction count as
    // reading, and give none).
    struct Reading {
        bool only = false;
        bool query = false;
    };
    Reading kept_reading(const std::string& sql);

    // Only declared types are known before a statement runs: a computed column is described as
    // Text.
    std::vector<Column> describe(const std::string& sql) override;
    void run_script(const std::string& sql) override;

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
    // The limits of one statement from outside the schema (sqlite_outside_statement.cpp).
    class Limits;

    // What no statement may reach on this connection: registering addresses as full-text
    // tokenizers, the pointer functions, and (defensive mode) the writes that can corrupt the
    // file whatever the statement, such as to the schema table or raw pages.
    void guard_the_library();
    void set_option(int option, int value, const std::string& what);

    // A statement that controls the transaction, kept prepared like the schema's: a script would be
    // compiled again at every run.
    void run_kept(const std::string& sql);
    // The statement of `sql`, prepared at its first run on this connection.
    Prepared& prepared(const std::string& sql);
    void refuse_if_interrupted() const {
        if (interrupted_) fail("The statement was interrupted: the server is stopping");
    }

    // Another connection (the pool's writer) may have changed the schema since this one last
    // read it. Statements compiled against the old schema are compiled again when they run, but
    // one that checks names as it is prepared (ALTER TABLE ... RENAME COLUMN) fails against it:
    // outside a transaction, a failed prepare reads the schema anew and tries once more.
    StatementHandle prepare(const std::string& sql) const;
    // `kept`, for a statement kept prepared, holds its columns as read at its last run; `memory`,
    // for a statement from outside the schema, bounds its rows.
    Result execute(sqlite3_stmt* statement, const std::vector<Value>& params, KeptColumns* kept = nullptr,
                   ResultMemory* memory = nullptr) const;

    [[noreturn]] static void fail(const std::string& message);
    // The database still busy with another connection past the wait is a ConflictError.
    [[noreturn]] static void fail(int rc, const std::string& message);
    // A value larger than the connection's length limit, which a bounded statement sets to its
    // memory limit, is that limit reached.
    [[noreturn]] void fail_step(int rc, const ResultMemory* memory) const;
    void check(int rc) const {
        if (rc != SQLITE_OK) fail(rc, sqlite3_errmsg(db_));
    }
    // A schema item holds one statement; SQLite would silently ignore a second one.
    void refuse_second_statement(const char* tail, const char* end) const;
    // Texts and bytes are bound in place, not copied (SQLITE_STATIC): the values outlive the run of
    // the statement, and a statement kept prepared drops its bindings when its run ends.
    void bind(sqlite3_stmt* statement, int index, const Value& value) const;
    // The columns of `statement`'s rows, typed as declared; a computed column, which has no
    // declared type, reads as Text here, and its position goes to `computed` where given.
    static std::vector<Column> columns_of(sqlite3_stmt* statement, std::vector<std::size_t>* computed);
    static Value column(sqlite3_stmt* statement, int c);

    sqlite3* db_ = nullptr;
    // Set by interrupt() from any thread; the connection refuses every statement afterwards.
    std::atomic<bool> interrupted_{false};
    // Whether the deadline of the outside statement running now came (set by its thread).
    std::atomic<bool> timed_out_{false};
    // The statements of the schema's named items, prepared at their first run on this connection.
    std::unordered_map<std::string, Prepared> prepared_;
    std::unique_ptr<SqliteCheckpoints> checkpoints_;  // closed after the connection
};

}  // namespace zelvantas::data
