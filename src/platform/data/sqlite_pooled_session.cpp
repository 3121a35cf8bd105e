// The SQLite connection of a pool with a writer: reads on its own connection, writes through the
// writer.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/errors.hpp"
#include "platform/data/running_apart.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_log_gate.hpp"
#include "platform/data/sqlite_session.hpp"
#include "platform/data/sqlite_writer.hpp"

namespace zelvantas::data {
namespace {

// A connection of a pool with a writer (sqlite_writer.hpp): it reads on a connection of its own and
// writes through the writer. A transaction runs on the writer from its beginning to its end, its
// reads included; a write outside a transaction is a transaction of its own there. A query kept
// prepared, outside a transaction, runs on the writer's warm connection when its turn is free,
// and never waits for it: while another call holds the turn it runs on the own connection, whose
// page cache each COMMIT of the writer drops. A transaction that a caller's statement began
// ("BEGIN" as a command) keeps everything on the own connection.
class PooledSqliteSession final : public Session {
public:
    PooledSqliteSession(const Settings& settings, std::shared_ptr<SqliteWriter> writer,
                        std::shared_ptr<const SqliteLogGate> log_gate)
        : settings_(settings), own_(settings), writer_(std::move(writer)), log_gate_(std::move(log_gate)) {}

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        run_sent();
        if (member_) return on_writer([&](Session& writer) { return writer.run(sql, params); });
        if (own_.in_transaction()) return own_.run(sql, params);
        if (std::optional<Result> read = own_.run_here(sql, params, false)) return std::move(*read);
        return written([&](Session& writer) { return writer.run(sql, params); });
    }

    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override {
        if (member_) return on_writer([&](Session& writer) { return writer.run_prepared(sql, params); });
        if (own_.in_transaction()) return own_.run_prepared(sql, params);
        const SqliteSession::Reading reading = own_.kept_reading(sql);
        if (!reading.query) run_sent();
        if (!reading.only) return written([&](Session& writer) { return writer.run_prepared(sql, params); });
        if (!reading.query) return own_.run_prepared(sql, params);
        const auto read = [&](Session& session) { return session.run_prepared(sql, params); };
        return read_with_sent(&read);
    }

    // A query sent ahead outside a transaction waits for the next one awaited, and runs with it in
    // one read transaction: they see one state of the database, and take the log's read lock once.
    // Anything else sent runs now, after the queries sent before it.
    void send(const std::string& sql, const std::vector<Value>& params, bool prepared,
              const std::shared_ptr<Answer>& answer) override {
        if (prepared && !in_transaction() && own_.kept_reading(sql).query) {
            sent_.push_back({sql, params, answer});
            return;
        }
        Session::send(sql, params, prepared, answer);
    }
    void flush() override { run_sent(); }
    void drop_unsent() noexcept override {
        for (Sent& sent : sent_) {
            sent.answer->came = true;
            sent.answer->failure = std::make_exception_ptr(
                Error(std::string(kDatabaseError), "The statement did not run: its connection went back to the pool"));
        }
        sent_.clear();
    }

    // A report or a caller's SQL text runs on a connection opened for it alone and closed after
    // it, never on the writer nor on this pooled one: what it leaves in the session (temporary
    // triggers, tables and views) ends with it and reaches no other call. Its temporary storage
    // is in files (deleted as the connection closes), not in the server's memory, written on the
    // caller's thread alone (no worker threads), which counts what the statement writes against
    // its bound (OutsideStatement::disk_writes_limit). A statement that
    // writes takes the writer's turn between two groups, whose members wait for it as for one
    // of their own: its time limit or an interruption undoes its own work alone. It begins once
    // the log gate is open, or after waiting for it twice its time limit: the statements that hold
    // the log began before the gate closed and end within their limit, the same, and the log is
    // then copied before the gate opens.
    Result run_outside(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how) override {
        run_sent();
        if (member_)
            throw Error(std::string(kDatabaseError),
                        "A statement from outside the schema cannot run inside an open transaction");
        SqliteSession apart(settings_);
        apart.run_script("PRAGMA temp_store = FILE; PRAGMA threads = 0");
        const RunningApart::Scope running(running_apart_, apart, !own_.usable());
        if (log_gate_) log_gate_->wait(2 * how.time_limit, [&] { return !apart.usable(); });
        return apart.run_apart(sql, params, how,
                               [&](const std::function<void()>& write) { writer_->while_held(this, write); });
    }

    std::vector<Column> describe(const std::string& sql) override {
        run_sent();
        if (member_) return on_writer([&](Session& writer) { return writer.describe(sql); });
        return own_.describe(sql);
    }

    // Scripts (tables, upgrades) run alone on the writer outside a transaction.
    void run_script(const std::string& sql) override {
        run_sent();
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
        run_sent();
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

    // Runs the queries sent ahead, in one read transaction.
    void run_sent() {
        if (!sent_.empty()) read_with_sent();
    }

    // Runs `read`, a query outside a transaction (null: nothing but what was sent), after the
    // queries sent ahead and in one read transaction with them: on the writer's warm connection
    // when its turn is free, else on the own one. A failure among them is every one's answer.
    template <class Read = Result (*)(Session&)>
    Result read_with_sent(const Read* read = nullptr) {
        std::vector<Sent> sent = std::move(sent_);
        sent_.clear();
        const bool alone = sent.size() + (read ? 1 : 0) == 1;
        const auto together = [&](Session& session) {
            if (!alone) session.run_prepared("BEGIN", {});
            try {
                for (Sent& one : sent) one.answer->result = session.run_prepared(one.sql, one.params);
                Result result = read ? (*read)(session) : Result{};
                if (!alone) session.run_prepared("COMMIT", {});
                return result;
            } catch (...) {
                end_read(session);
                throw;
            }
        };
        try {
            std::optional<Result> result = writer_->if_free(this, together);
            if (!result) result = together(own_);
            for (Sent& one : sent) one.answer->came = true;
            return std::move(*result);
        } catch (...) {
            for (Sent& one : sent) {
                one.answer->came = true;
                one.answer->result = {};
                one.answer->failure = std::current_exception();
            }
            throw;
        }
    }

    // Ends the read transaction of read_with_sent that a failure left open. A connection that cannot
    // is closed before its next use: the writer's by its turn, the own one by the pool.
    static void end_read(Session& session) noexcept {
        try {
            if (session.in_transaction()) session.run_prepared("ROLLBACK", {});
        } catch (...) {
            // An interrupted connection refuses even this.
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
    const std::shared_ptr<const SqliteLogGate> log_gate_;
    std::optional<SqliteWriter::Member> member_;  // this connection's transaction open on the writer
    struct Sent {
        std::string sql;
        std::vector<Value> params;
        std::shared_ptr<Answer> answer;
    };
    std::vector<Sent> sent_;  // queries sent ahead outside a transaction, not run yet
    RunningApart running_apart_;
};

}  // namespace

std::unique_ptr<Session> open_sqlite(const Settings& settings, std::shared_ptr<SqliteWriter> writer,
                                     std::shared_ptr<const SqliteLogGate> log_gate) {
    configure_sqlite_once();
    if (writer) return std::make_unique<PooledSqliteSession>(settings, std::move(writer), std::move(log_gate));
    return std::make_unique<SqliteSession>(settings);
}

}  // namespace zelvantas::data
