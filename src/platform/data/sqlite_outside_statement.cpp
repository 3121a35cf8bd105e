// Statements from outside the schema (reports, callers' SQL text) on a SQLite connection: what
// they may reach, and the bounds of their time, memory, disk and hold on the writer.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/errors.hpp"
#include "platform/data/sqlite_kept_tables.hpp"
#include "platform/data/sqlite_session.hpp"
#include "platform/data/sqlite_triggers.hpp"
#include "platform/data/statement_deadline.hpp"
#include "platform/system/thread_writes.hpp"

namespace zelvantas::data {
namespace {

// How many virtual machine steps run between two looks at the interrupt flag.
constexpr int kProgressSteps = 1000;
// How often, at most, a statement's written bytes are looked at: reading the count costs a system
// call, and a sort spills a few MB in this time at most.
constexpr std::chrono::milliseconds kWritesLookedAtEvery{10};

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

// A caller's SQL text: it may write the database's tables, except those the database keeps. Where
// `drops` is given, it notes whether the statement drops a table or a trigger (a table's triggers
// go with it), which may leave a trigger's rewriting behind.
int allow_statement_only(void* drops, int action, const char* first, const char* second, const char*,
                         const char* trigger) {
    if (reaches_beyond_statement(action, second) || touches_kept_item(action, first, second, trigger))
        return SQLITE_DENY;
    if (drops && (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TRIGGER)) *static_cast<bool*>(drops) = true;
    return SQLITE_OK;
}

std::string seconds(std::chrono::milliseconds limit) {
    return std::to_string(limit.count() / 1000) + " s";
}

// The read-only transaction of a report ends however the report ended.
struct RollBack {
    sqlite3* db;
    ~RollBack() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
};

// The bytes a statement writes while it runs, bounded. The statement runs on the calling thread,
// SQLite's sorter too (the connections apart have no worker threads), and nothing else writes on
// that thread meanwhile: the thread's count of written bytes grows by what SQLite writes for it,
// its temporary files (the sorts that spill, temporary tables and indexes, the statement's
// journal) and, for a text that writes, the pages of the log it writes before its commit. Every
// byte written counts, also a page written over again, so the files never hold more than the
// bound; a temporary index filled in random order (DISTINCT, UNION) rewrites its pages many times
// and reaches it holding far less.
class WrittenBytes {
public:
    explicit WrittenBytes(std::size_t limit) : limit_(limit), start_(writes_.bytes()) {}

    // Whether the statement has written past its limit (and stays so); looked at no oftener than
    // kWritesLookedAtEvery. Where the system keeps no count, never.
    bool over_limit() {
        if (reached_ || !start_) return reached_;
        const auto now = std::chrono::steady_clock::now();
        if (now - looked_at_ < kWritesLookedAtEvery) return false;
        looked_at_ = now;
        const std::optional<std::uint64_t> bytes = writes_.bytes();
        reached_ = bytes && *bytes - *start_ > limit_;
        return reached_;
    }
    bool reached() const { return reached_; }

private:
    const ThreadWrites writes_;
    const std::uint64_t limit_;
    const std::optional<std::uint64_t> start_;
    std::chrono::steady_clock::time_point looked_at_ = std::chrono::steady_clock::now();
    bool reached_ = false;
};

}  // namespace

// The authorizer (with its context), the time limit, the bytes it may write and the largest value
// of one statement from outside the schema, in force while this object lives; then the schema's
// authorizer again, which the connection opened with. The time limit is a deadline that interrupts
// the statement wherever it is; the progress handler ends it when the connection is interrupted (an interrupt
// that came before the statement began, which SQLite forgets) or when it has written past its
// limit.
class SqliteSession::Limits {
public:
    using Authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);
    Limits(SqliteSession& session, Authorizer authorizer, void* context, const OutsideStatement& how,
           std::chrono::milliseconds time_limit)
        : session_(session),
          length_(sqlite3_limit(session.db_, SQLITE_LIMIT_LENGTH,
                                int(std::min<std::size_t>(how.memory_limit, std::numeric_limits<int>::max())))),
          written_(how.disk_writes_limit),
          disk_writes_limit_(how.disk_writes_limit),
          deadline_(time_limit, [&session] {
              session.timed_out_ = true;
              sqlite3_interrupt(session.db_);
          }) {
        sqlite3_set_authorizer(session_.db_, authorizer, context);
        sqlite3_progress_handler(session_.db_, kProgressSteps, &Limits::progress, this);
    }
    ~Limits() {
        sqlite3_progress_handler(session_.db_, 0, nullptr, nullptr);
        sqlite3_set_authorizer(session_.db_, allow_schema_statement, nullptr);
        sqlite3_limit(session_.db_, SQLITE_LIMIT_LENGTH, length_);
    }
    Limits(const Limits&) = delete;
    Limits& operator=(const Limits&) = delete;

    // What `run` gives; when it fails because the deadline came, the error says so:
    // "The statement <reached><limit><after>"; when it wrote past its limit, "The statement wrote
    // more than its limit of <n> MiB to the disk".
    template <typename Run>
    Result ended(std::chrono::milliseconds limit, Run run,
                 std::string_view reached = "ran longer than its time limit of ",
                 std::string_view after = "") const {
        try {
            return run();
        } catch (const Error&) {
            if (written_.reached())
                fail("The statement wrote more than its limit of " + std::to_string(disk_writes_limit_ >> 20) +
                     " MiB to the disk");
            if (session_.timed_out_)
                fail("The statement " + std::string(reached) + seconds(limit) + std::string(after));
            throw;
        }
    }

private:
    // Non-zero ends the statement with SQLITE_INTERRUPT.
    static int progress(void* context) {
        auto& limits = *static_cast<Limits*>(context);
        return limits.session_.interrupted_ || limits.written_.over_limit() ? 1 : 0;
    }
    SqliteSession& session_;
    const int length_;  // the connection's own limit, back when the statement ends
    WrittenBytes written_;
    const std::size_t disk_writes_limit_;
    const StatementDeadline deadline_;
};

Result SqliteSession::run_outside(const std::string& sql, const std::vector<Value>& params,
                                  const OutsideStatement& how) {
    return run_apart(sql, params, how, [](const std::function<void()>& write) { write(); });
}

Result SqliteSession::run_apart(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how,
                                const WriterTurn& writer_turn) {
    refuse_if_interrupted();
    if (in_transaction()) fail("A statement from outside the schema cannot run inside an open transaction");
    ResultMemory memory(how.memory_limit, how.charge);
    timed_out_ = false;
    if (how.read_only) {
        if (sqlite3_exec(db_, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
        const RollBack roll_back{db_};
        Limits limits(*this, allow_reading_only, nullptr, how, how.time_limit);
        const StatementHandle statement = prepare(sql);
        if (!sqlite3_stmt_readonly(statement.get())) fail("Only statements that read are allowed");
        return limits.ended(how.time_limit, [&] { return execute(statement.get(), params, nullptr, &memory); });
    }
    {
        Limits limits(*this, allow_statement_only, nullptr, how, how.time_limit);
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
        bool drops = false;
        {
            Limits limits(*this, allow_statement_only, &drops, how, limit);
            const StatementHandle statement = prepare(sql);
            written = limits.ended(limit, [&] { return execute(statement.get(), params, nullptr, &memory); },
                                   "held the database's write lock longer than its limit of ",
                                   "; nothing it did was kept");
        }
        // In the statement's transaction: nothing may name a table gone at the next ALTER TABLE.
        if (drops) drop_rewrites_of_gone_triggers(*this);
        check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
    });
    return std::move(*written);
}

}  // namespace zelvantas::data
