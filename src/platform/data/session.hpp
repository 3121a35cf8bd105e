#pragma once
// The inside of one database connection, as each driver provides it. Nothing outside
// src/platform/data sees this interface or the client libraries behind it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/background_failures.hpp"
#include "platform/data/column.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/settings.hpp"
#include "platform/data/value.hpp"

namespace zelvantas::data {

class SqliteLogGate;

class SqliteWriter;

// What one statement gave: its columns and every row (read at once, so no statement stays open
// on the connection), and the number of rows that it inserted, updated or deleted. Values come as
// the driver reads them: SQLite's as stored, PostgreSQL's as text, except that both give
// Booleans as 0/1 and binary columns as their bytes.
struct Result {
    // Shared with the statement that gave them, and its other results, where the driver keeps it
    // prepared; null where the statement gave no columns (result_columns reads them either way).
    std::shared_ptr<const std::vector<Column>> columns;
    // The columns' positions by name, shared with the statement that gave them where the driver
    // keeps it prepared; null otherwise (a dataset makes them at its first field read by name).
    std::shared_ptr<const ColumnNames> names;
    // The digest of an outcome as far as the columns' names and sizes (outcome_digest.hpp), made
    // once with the columns a SQLite connection keeps; empty where a digest reads them.
    std::optional<std::uint64_t> names_digest;
    std::vector<std::vector<Value>> rows;
    std::int64_t affected = 0;
};

// The columns of `result`; none where it has none.
inline const std::vector<Column>& result_columns(const Result& result) {
    static const std::vector<Column> none;
    return result.columns ? *result.columns : none;
}

// The answer to a statement sent ahead (Session::send), once it came: its result, or why it
// failed or did not run.
struct Answer {
    bool came = false;
    Result result;
    std::exception_ptr failure;
};

class Session {
public:
    virtual ~Session() = default;

    // One statement with positional placeholders ("?1" / "$1") bound to `params` in order.
    // Failures throw Error(kDatabaseError, <the database's message>).
    virtual Result run(const std::string& sql, const std::vector<Value>& params) = 0;
    // One statement whose text comes from a caller (a report, the SQL-text operations), bounded
    // (OutsideStatement). The connection must have no open transaction.
    virtual Result run_outside(const std::string& sql, const std::vector<Value>& params,
                               const OutsideStatement& how);
    // The same for a statement that the connection will run again (the schema's named items): the
    // drivers prepare it once and keep it for the life of the connection.
    virtual Result run_prepared(const std::string& sql, const std::vector<Value>& params) { return run(sql, params); }
    // Sends a statement ahead: `answer` gets its result once the statements sent so far go to the
    // server, with the next statement whose answer is awaited, at a flush() or with the COMMIT. In
    // a transaction they run in the order they were sent; outside one, those of one round trip
    // run in a transaction of their own, so that when one of them fails none of them is kept, and
    // every answer of that round trip gets the failure. A driver without round trips runs it now, or
    // (SQLite's queries outside a transaction) with the next one awaited.
    virtual void send(const std::string& sql, const std::vector<Value>& params, bool prepared,
                      const std::shared_ptr<Answer>& answer);
    // Sends what was sent ahead and waits for its answers; raises the first failure among them.
    virtual void flush() {}
    // Forgets the statements sent ahead that have not gone to the server (the connection goes back
    // to its pool): they never run, and their answers say so.
    virtual void drop_unsent() noexcept {}
    // The columns that one statement would give, without running it.
    virtual std::vector<Column> describe(const std::string& sql) = 0;
    // Several statements without parameters.
    virtual void run_script(const std::string& sql) = 0;
    // Begins a savepoint inside the open transaction.
    virtual void savepoint(const std::string& name) { run_script("SAVEPOINT " + name); }
    // Ends a savepoint of the open transaction, keeping its work.
    virtual void release_savepoint(const std::string& name) { run_script("RELEASE SAVEPOINT " + name); }
    // Ends a savepoint of the open transaction, undoing its work.
    virtual void rollback_savepoint(const std::string& name) {
        run_script("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name);
    }

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool in_transaction() const = 0;
    // False once the connection to the server is lost (or could not be reset after an outside
    // statement, or was interrupted).
    virtual bool usable() const = 0;
    // Ends the statement running now and refuses every later one: the connection is closed when
    // it comes back to the pool. Safe to call from any thread while another uses the connection.
    virtual void interrupt() noexcept {}

    // Which levels of the open transaction saw a statement fail: the transaction itself first,
    // then each savepoint open inside it, the innermost last. A failure stays with its level until
    // the level is rolled back; a level with a failure cannot commit (data::Transaction). Kept by
    // connection.cpp, which runs every statement of a transaction.
    std::vector<bool> failed_levels;
    // How many statements of this connection lost a race (ConflictError) so far.
    std::uint64_t conflicts = 0;
    // Told as a commit of this connection begins (true) and ends (false) waiting for a COMMIT on
    // another connection to reach the disk (the SQLite writer's group): this connection is idle
    // meanwhile, and its pool lends its place. Set by the pool; empty: nobody is told.
    std::function<void(bool waiting)> waits_apart;
};

// Open a connection; failures throw Error(kDatabaseError, ...) without the password.
// A SQLite connection with `writer` reads on its own and writes through the writer (sqlite_writer.hpp);
// without, it does everything on its own. Its reports and callers' SQL text wait at `log_gate`
// while it is closed (sqlite_log_gate.hpp).
std::unique_ptr<Session> open_sqlite(const Settings& settings, std::shared_ptr<SqliteWriter> writer = nullptr,
                                     std::shared_ptr<const SqliteLogGate> log_gate = nullptr);
// The connection of a pool's SQLite writer: each COMMIT is on the disk when it returns. The
// failures of its checkpoints go to `failures`; they close and open `log_gate`.
std::unique_ptr<Session> open_sqlite_writer(const Settings& settings, BackgroundFailures failures = {},
                                            std::shared_ptr<SqliteLogGate> log_gate = nullptr);
std::unique_ptr<Session> open_postgresql(const Settings& settings);

}  // namespace zelvantas::data
