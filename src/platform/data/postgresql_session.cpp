// The PostgreSQL driver, over libpq.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/data/column.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/postgresql_options.hpp"
#include "platform/data/result_memory.hpp"
#include "platform/data/running_apart.hpp"
#include "platform/data/sql_text_role.hpp"
#include "platform/data/session.hpp"
#include "platform/data/statement_check.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

struct ClearResult {
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultHandle = std::unique_ptr<PGresult, ClearResult>;

[[noreturn]] void fail(std::string_view message) {
    throw Error(std::string(kDatabaseError), std::string(text::trim(message)));
}

void ignore_notice(void*, const char*) {}

// The statement that opens a transaction.
constexpr std::string_view kBegin = "BEGIN";

// The built-in type identifiers of the server (pg_type), which never change.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700,
              kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114,
              kNumeric = 1700;

// Every other type (text, citext, time zones, intervals...) reads as text.
FieldType field_type(Oid type) {
    switch (type) {
        case kInt2: case kInt4: return FieldType::Integer;
        case kInt8: return FieldType::LargeInt;
        case kFloat4: case kFloat8: case kNumeric: return FieldType::Double;
        case kDate: case kTimestamp: return FieldType::DateTime;
        case kBool: return FieldType::Boolean;
        case kBytea: return FieldType::Blob;
        default: return FieldType::Text;
    }
}

std::vector<Column> columns_of(const PGresult* res) {
    std::vector<Column> columns;
    for (int c = 0; c < PQnfields(res); ++c) {
        const Oid type = PQftype(res, c);
        // The modifier of varchar(n) and char(n) is n + 4.
        const int modifier = PQfmod(res, c);
        const bool sized = (type == kVarchar || type == kBpchar) && modifier >= 4;
        columns.push_back({PQfname(res, c), field_type(type), sized ? modifier - 4 : 0});
    }
    return columns;
}

// The same, as a result holds them.
std::shared_ptr<const std::vector<Column>> shared_columns_of(const PGresult* res) {
    return std::make_shared<const std::vector<Column>>(columns_of(res));
}

// A field's text as the drivers agree to give it: Booleans as 0/1, bytea ("\x" and hex digits)
// as its bytes.
Value field_value(const PGresult* res, int r, int c, FieldType type) {
    const char* text = PQgetvalue(res, r, c);
    const std::size_t length = std::size_t(PQgetlength(res, r, c));
    if (type == FieldType::Boolean) return std::int64_t{text[0] == 't' ? 1 : 0};
    if (type != FieldType::Blob) return std::string(text, length);
    std::size_t size = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
    if (!bytes) throw Error(std::string(kDatabaseError), "out of memory");
    std::string out(reinterpret_cast<const char*>(bytes), size);
    PQfreemem(bytes);
    return out;
}

// A parameter's text behind `out`: bytes in the hex form of bytea ("\x" and two digits a byte),
// a double with enough digits to come back as the same double, other values as they read as text.
void append_text(std::string& out, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        out.append(*text);
    } else if (const auto* b = std::get_if<Bytes>(&value)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out.append("\\x");
        for (const unsigned char byte : b->bytes) {
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 15]);
        }
    } else {
        char digits[32];
        const auto* d = std::get_if<double>(&value);
        const auto res = d ? std::to_chars(digits, digits + sizeof digits, *d)
                           : std::to_chars(digits, digits + sizeof digits, std::get<std::int64_t>(value));
        out.append(digits, res.ptr);
    }
}

// Room for the texts of `params` and their ending zero bytes: a number takes at most 24 characters.
std::size_t texts_size(const std::vector<Value>& params) {
    std::size_t size = 0;
    for (const Value& param : params) {
        if (const auto* text = std::get_if<std::string>(&param)) size += text->size();
        else if (const auto* b = std::get_if<Bytes>(&param)) size += 2 + 2 * b->bytes.size();
        else size += 24;
        ++size;
    }
    return size;
}

// "host[:port]": the port is what follows the last ":" when it is all digits.
void split_server(const std::string& server, std::string& host, std::string& port) {
    const std::size_t colon = server.rfind(':');
    const bool has_port = colon != std::string::npos && colon + 1 < server.size() &&
                          server.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    host = has_port ? server.substr(0, colon) : server;
    port = has_port ? server.substr(colon + 1) : std::string();
}

// How often a statement that may write is looked at once its write limit is past.
constexpr std::chrono::milliseconds kWriteWatchTick{100};

class PostgresqlSession final : public Session {
public:
    // `options`: what the connection states in its request (postgresql_options.hpp).
    PostgresqlSession(const Settings& settings, const std::string& options) : settings_(settings) {
        std::string host, port;
        split_server(settings.server, host, port);
        // Keywords and values go to libpq separately: no value is parsed as connection text, so
        // a value cannot carry other options, and the password is never part of a string that
        // could end up in a message.
        std::vector<const char*> keys, values;
        const auto add = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            keys.push_back(key);
            values.push_back(value.c_str());
        };
        static const std::string kEncoding = "UTF8";
        static const std::string kApplication = "ServerZelvantas";
        static const std::string kTimeout = "10";
        add("host", host);
        add("port", port);
        add("dbname", settings.database);
        add("user", settings.user);
        add("password", settings.password);
        add("client_encoding", kEncoding);
        add("options", options);
        add("application_name", kApplication);
        add("connect_timeout", kTimeout);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // Where the server is and who logs in are for the log, not for callers.
            const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            throw Error(std::string(kDatabaseError), "Cannot connect to the database",
                        std::string(text::trim(message)));
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
        cancel_ = PQgetCancel(conn_);
    }
    ~PostgresqlSession() override {
        if (cancel_) PQfreeCancel(cancel_);
        PQfinish(conn_);
    }

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        refuse_if_interrupted();
        queue_.push_back(query(sql, Texts(params)));
        const auto results = round_trip(1);
        check(results[0].get());
        return read(results[0].get());
    }

    // The statements of the schema's named items stay prepared on this connection.
    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override {
        refuse_if_interrupted();
        const bool alone = queue_.empty();
        // A table changed under the statement so that its columns differ, or the session no longer
        // holds it: it was forgotten (settle) and is prepared again, and run again when it went
        // alone and no transaction was spoilt by the failure.
        Execution run = execute_prepared(sql, Texts(params));
        if (plan_lost(run.result.get()) && alone && !in_transaction()) run = execute_prepared(sql, Texts(params));
        check(run.result.get());
        return read(run.result.get(), run.statement.get());
    }

    void send(const std::string& sql, const std::vector<Value>& params, bool prepared,
              const std::shared_ptr<Answer>& answer) override {
        refuse_if_interrupted();
        if (!prepared) return queue_.push_back(query(sql, Texts(params), answer));
        queue_execution(sql, Texts(params), answer);
    }

    void flush() override {
        if (!queue_.empty()) round_trip(0);
    }

    void drop_unsent() noexcept override { drop_from(0); }

    // A report or a caller's SQL text runs on a connection opened for it alone, as the role of
    // reports and SQL text (sql_text_role.hpp), and closed after it: the session locks, settings,
    // prepared statements and temporary objects it left end with the call, and what that role may
    // not do fails by the database's rights. Its request states its time limit and the rest it
    // relies on (postgresql_options.hpp). A report runs in a READ ONLY transaction (which also
    // stops a data-modifying WITH), a caller's SQL text on its own, which once it holds rows it
    // wrote may run no longer than the write limit. Neither may name a function that acts beyond
    // the statement (statement_check.hpp): a second wall behind the role's rights.
    Result run_outside(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how) override {
        refuse_if_interrupted();
        if (in_transaction()) fail("A statement from outside the schema cannot run inside an open transaction");
        check_outside_statement(sql, how.read_only);
        const std::unique_ptr<PostgresqlSession> apart = open_apart(how);
        const RunningApart::Scope running(running_apart_, *apart, interrupted_);
        const int pid = PQbackendPID(apart->conn_);
        return apart->run_alone(sql, params, how, [this, pid] { return holds_written_rows(pid); });
    }

    // The statement on this connection, which serves it alone: reset afterwards, so that the
    // session locks it took are let go before the call answers, not when the server notices
    // that the connection closed. `writing`: whether the statement holds rows it wrote, asked of
    // another connection.
    Result run_alone(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how,
                     const std::function<bool()>& writing) {
        struct Reset {
            PostgresqlSession& session;
            ~Reset() { session.reset(); }
        } reset{*this};
        if (how.read_only) run_script("BEGIN READ ONLY");
        const bool write_limited =
            !how.read_only && how.write_limit.count() > 0 &&
            (how.time_limit.count() == 0 || how.write_limit < how.time_limit);
        if (!write_limited) return run_bounded(sql, params, how, {});
        const auto began = std::chrono::steady_clock::now();
        bool past_limit = false;
        const auto watch = [&] {
            if (past_limit || std::chrono::steady_clock::now() - began < how.write_limit || !writing()) return;
            past_limit = true;
            cancel();
        };
        try {
            return run_bounded(sql, params, how, watch);
        } catch (const Error&) {
            if (past_limit)
                fail("The statement held the rows it wrote longer than its limit of " +
                     std::to_string(how.write_limit.count() / 1000) + " s; nothing it did was kept");
            throw;
        }
    }

    // The unnamed prepared statement, described: the server works out the columns without
    // running it.
    std::vector<Column> describe(const std::string& sql) override {
        const auto unnamed = std::make_shared<Prepared>(Prepared{sql, "", {}, {}});
        queue_.push_back(request(Request::Kind::Prepare, unnamed));
        queue_.push_back(request(Request::Kind::Describe, unnamed));
        const auto results = round_trip(2);
        check(results[0].get());
        check(results[1].get());
        return columns_of(results[1].get());
    }

    // Statements sent ahead with values cannot join a script: they go first, in a round trip of
    // their own.
    void run_script(const std::string& sql) override {
        if (!std::all_of(queue_.begin(), queue_.end(), [](const Request& r) { return r.plain(); })) flush();
        std::string script;
        for (const Request& statement : queue_) script.append(statement.sql).append("; ");
        drop_from(0);
        run_now(script.append(sql));
    }

    // BEGIN, SAVEPOINT and RELEASE SAVEPOINT cost a round trip each, inside the transaction, so
    // while rows and key counters stay locked, and none of them can fail while the transaction is
    // sound (and the savepoint exists). They wait among the statements sent ahead and go to the
    // server with the next statement or script, in the same round trip; a failure there raises,
    // and the server skips what follows it. COMMIT goes with what was sent ahead; ROLLBACK drops
    // it; with BEGIN still unsent nothing went to the server, and they send nothing. In a spoilt
    // transaction a savepoint or release goes at once and fails as it always did. What was sent
    // ahead outside a transaction goes before its BEGIN, so that it is no part of it.
    void begin() override {
        if (in_transaction()) return run_script("BEGIN");
        flush();
        queue_.push_back(query(std::string(kBegin)));
    }
    void savepoint(const std::string& name) override { hold_or_run("SAVEPOINT " + name); }
    void release_savepoint(const std::string& name) override { hold_or_run("RELEASE SAVEPOINT " + name); }
    // A savepoint still unsent is dropped with what was sent after it; otherwise what was sent after
    // it is dropped, and the server rolls back to it.
    void rollback_savepoint(const std::string& name) override {
        const std::string statement = "SAVEPOINT " + name;
        const auto unsent = std::find_if(queue_.rbegin(), queue_.rend(),
                                         [&](const Request& r) { return r.plain() && r.sql == statement; });
        if (unsent != queue_.rend()) return drop_from(std::size_t(queue_.rend() - unsent) - 1);
        drop_from(0);
        run_now("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name);
    }

    // The server answers COMMIT with ROLLBACK when the transaction was spoilt by a failed
    // statement: nothing of it was kept, and the caller must not take it as stored. The answer
    // returns only once the COMMIT's own came.
    void commit() override {
        if (begin_held() && std::all_of(queue_.begin(), queue_.end(), [](const Request& r) { return r.plain(); }))
            return drop_from(0);
        queue_.push_back(query("COMMIT"));
        const auto results = round_trip(1);
        check(results[0].get());
        if (std::strcmp(PQcmdStatus(results[0].get()), "ROLLBACK") == 0)
            fail("The database rolled the transaction back");
    }
    void rollback() override {
        const bool nothing_sent = begin_held();
        drop_from(0);
        if (!nothing_sent) run_now("ROLLBACK");
    }
    // True from begin() on, also while its BEGIN is still held.
    bool in_transaction() const override {
        const auto status = PQtransactionStatus(conn_);
        return begin_held() || status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }
    bool usable() const override { return PQstatus(conn_) == CONNECTION_OK && !broken_ && !interrupted_; }
    // The cancel request goes to the server on a connection of its own: safe beside a running
    // statement.
    void interrupt() noexcept override {
        interrupted_ = true;
        cancel();
        running_apart_.interrupt();
    }

private:
    // Every value goes as text of an unknown type, so the server takes the type from where the
    // parameter stands (a citext key, a timestamp column, an integer). Bytes go in the hex form of
    // bytea ("\x" and two digits a byte), which a bytea parameter reads back whole. The texts lie
    // one behind the other in one buffer, each ended by a zero byte, as libpq reads them.
    struct Texts {
        Texts() = default;
        explicit Texts(const std::vector<Value>& params) {
            starts.reserve(params.size());
            buffer.reserve(texts_size(params));
            for (const Value& param : params) {
                if (std::holds_alternative<std::monostate>(param)) {
                    starts.push_back(kNull);
                    continue;
                }
                starts.push_back(buffer.size());
                append_text(buffer, param);
                buffer.push_back('\0');
            }
        }
        std::size_t size() const { return starts.size(); }
        // Each value's text, or null for NULL; valid while these texts live unchanged.
        void pointers(std::vector<const char*>& out) const {
            out.clear();
            for (const std::size_t start : starts) out.push_back(start == kNull ? nullptr : buffer.data() + start);
        }
        static constexpr std::size_t kNull = std::size_t(-1);
        std::string buffer;
        std::vector<std::size_t> starts;  // where each value's text begins in `buffer`, or kNull
    };

    // A statement (`sql`) prepared on this connection under `name`, with the columns of its rows and
    // their positions by name, read from its first result. The server refuses to run a prepared
    // statement whose rows would come with other columns ("cached plan must not change result
    // type"), and the statement is then prepared again under a new name, so they hold for every
    // result of this one.
    struct Prepared {
        std::string sql;
        std::string name;
        std::shared_ptr<const std::vector<Column>> columns;
        std::shared_ptr<const ColumnNames> names;
    };

    // One request of a round trip.
    struct Request {
        enum class Kind { Query, Prepare, Execute, Describe };
        Kind kind = Kind::Query;
        std::string sql;   // Query: the statement
        std::shared_ptr<Prepared> statement;  // Prepare, Execute, Describe: the prepared statement
        Texts values;      // Query, Execute
        int count = 0;     // Prepare: how many values the statement takes
        std::shared_ptr<Answer> answer;  // a statement sent ahead: where its answer goes
        ResultHandle result;             // what the server answered (none: not sent, or the connection was lost)

        // BEGIN, SAVEPOINT, RELEASE SAVEPOINT: text alone, whose answer nobody waits for.
        bool plain() const { return kind == Kind::Query && values.size() == 0 && !answer; }
    };

    static Request request(Request::Kind kind, std::shared_ptr<Prepared> statement, Texts values = {},
                           std::shared_ptr<Answer> answer = nullptr) {
        Request r;
        r.kind = kind;
        r.statement = std::move(statement);
        r.values = std::move(values);
        r.answer = std::move(answer);
        return r;
    }

    static Request query(std::string sql, Texts values = {}, std::shared_ptr<Answer> answer = nullptr) {
        Request r;
        r.sql = std::move(sql);
        r.values = std::move(values);
        r.answer = std::move(answer);
        return r;
    }

    // A named statement of this connection, prepared at the statement's first run (in the round
    // trip that runs it): later runs send only its name and the values, and the server plans it no
    // more than it must. The name is taken as the prepare is requested, so that the statement sent
    // again in the same round trip uses it; settle() forgets it when the prepare did not happen.
    // Its run (and its prepare) go behind what is waiting to be sent; the statement it runs.
    std::shared_ptr<Prepared> queue_execution(const std::string& sql, Texts values, std::shared_ptr<Answer> answer) {
        auto found = prepared_.find(sql);
        if (found == prepared_.end()) {
            auto statement = std::make_shared<Prepared>(Prepared{sql, "zv" + std::to_string(++named_), {}, {}});
            found = prepared_.emplace(sql, std::move(statement)).first;
            Request prepare = request(Request::Kind::Prepare, found->second);
            prepare.count = int(values.size());
            queue_.push_back(std::move(prepare));
        }
        queue_.push_back(request(Request::Kind::Execute, found->second, std::move(values), std::move(answer)));
        return found->second;
    }

    // A prepared statement's run alone: what the server answered, and the statement it ran.
    struct Execution {
        ResultHandle result;
        std::shared_ptr<Prepared> statement;
    };

    Execution execute_prepared(const std::string& sql, Texts texts) {
        const std::size_t waiting = queue_.size();
        std::shared_ptr<Prepared> statement = queue_execution(sql, std::move(texts), nullptr);
        auto results = round_trip(queue_.size() - waiting);
        if (results.size() == 2) check(results[0].get());
        return {std::move(results.back()), std::move(statement)};
    }

    // A table changed under the statement so that its columns differ ("cached plan must not
    // change result type"), or the session no longer holds the statement (DEALLOCATE).
    static bool plan_lost(const PGresult* res) {
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        return state && (std::strcmp(state, "0A000") == 0 || std::strcmp(state, "26000") == 0);
    }

    // A name of a prepared statement that the server does not hold is given no more: the
    // statement is prepared again under a new one (the server may still hold the old one).
    void forget(const Request& request) noexcept {
        const auto found = prepared_.find(request.statement->sql);
        if (found != prepared_.end() && found->second == request.statement) prepared_.erase(found);
    }

    // The connection apart for a statement from outside the schema. When the role of reports and
    // SQL text cannot sign in (a call changed its password), the server, which made the role, sets
    // its sign-in back and tries once more.
    std::unique_ptr<PostgresqlSession> open_apart(const OutsideStatement& how) {
        const Settings apart = sql_text_settings(*this, settings_);
        const std::string options = outside_statement_options(how.time_limit);
        try {
            return std::make_unique<PostgresqlSession>(apart, options);
        } catch (const Error&) {
            if (apart.user == settings_.user) throw;
            restore_sql_text_sign_in(*this, settings_);
            return std::make_unique<PostgresqlSession>(apart, options);
        }
    }

    // Whether the server process `pid` runs a transaction that wrote (or locked) rows: such a
    // transaction holds the lock of its own transaction number.
    bool holds_written_rows(int pid) {
        return !run("SELECT 1 FROM pg_locks WHERE pid = $1 AND locktype = 'transactionid' AND granted",
                    {Value(std::int64_t{pid})})
                    .rows.empty();
    }

    // A statement from outside the schema, its rows read one at a time as the server sends them
    // (libpq's single-row mode) and counted against `memory_limit`: past it, the statement is
    // cancelled and the rest of its answer dropped. `watch`, when given, runs every
    // kWriteWatchTick while the statement runs.
    Result run_bounded(const std::string& sql, const std::vector<Value>& params, const OutsideStatement& how,
                       const std::function<void()>& watch) {
        refuse_if_interrupted();
        const Texts texts(params);
        texts.pointers(values_);
        if (PQsendQueryParams(conn_, sql.c_str(), int(params.size()), nullptr, values_.data(), nullptr,
                              nullptr, 0) != 1)
            fail(PQerrorMessage(conn_));
        PQsetSingleRowMode(conn_);
        ResultMemory memory(how.memory_limit, how.charge);
        Result result;
        ResultHandle last;  // the statement's closing answer, or its failure
        try {
            for (ResultHandle res(next_whole_result(watch)); res; res.reset(next_whole_result(watch))) {
                if (PQresultStatus(res.get()) != PGRES_SINGLE_TUPLE) {
                    last = std::move(res);
                    if (PQstatus(conn_) == CONNECTION_BAD) break;
                    continue;
                }
                if (!result.columns) result.columns = shared_columns_of(res.get());
                append_rows(res.get(), result, &memory);
            }
        } catch (...) {
            // Closed when it goes back to the pool: libpq keeps the buffer that the largest row
            // read made it grow to for as long as the connection lives.
            abandon();
            broken_ = true;
            throw;
        }
        check(last.get());
        if (result.rows.empty()) result.columns = shared_columns_of(last.get());
        result.affected = affected(last.get());
        return result;
    }

    // PQgetResult once libpq holds the whole result, `watch` run every kWriteWatchTick meanwhile.
    PGresult* next_whole_result(const std::function<void()>& watch) {
        while (watch && PQisBusy(conn_)) {
            pollfd ready{PQsocket(conn_), POLLIN, 0};
            ::poll(&ready, 1, int(kWriteWatchTick.count()));
            if (PQconsumeInput(conn_) != 1) break;  // the connection was lost: PQgetResult says so
            watch();
        }
        return PQgetResult(conn_);
    }

    // Asks the server to end the statement running now (on a connection of its own).
    void cancel() noexcept {
        if (!cancel_) return;
        char error[256];
        PQcancel(cancel_, error, sizeof error);
    }

    // Ends the statement still sending rows: a cancel request, then what the server still sends
    // for it read and dropped, so that the connection is ready for the next statement.
    void abandon() noexcept {
        cancel();
        while (PGresult* res = PQgetResult(conn_)) {
            PQclear(res);
            if (PQstatus(conn_) == CONNECTION_BAD) break;
        }
    }

    // What waits to be sent, in one round trip: the statements sent ahead, then the caller's own
    // `own` requests, the last ones queued. libpq's pipeline mode sends them with one Sync, and
    // the server answers them in order and skips everything after a failure. A request alone goes
    // as libpq sends it outside pipeline mode, which costs less. A statement sent ahead that
    // failed raises its error; otherwise the results of the caller's requests come back in order,
    // for the caller to check in order. The answers of the statements sent ahead are given out
    // only when every request of the round trip succeeded: outside a transaction they all ran in
    // one that the failure undid, and inside one the transaction is spoilt.
    std::vector<ResultHandle> round_trip(std::size_t own) {
        // The queue's storage stays with the connection for the next round trips.
        struct Sending {
            std::vector<Request>& batch;
            ~Sending() { batch.clear(); }
        } sending{sending_};
        std::vector<Request>& batch = sending.batch;
        batch.swap(queue_);
        const std::string lost = exchange(batch);
        settle(batch);
        const auto failed = std::find_if(batch.begin(), batch.end(),
                                         [](const Request& r) { return !succeeded(r.result.get()); });
        std::exception_ptr failure;
        if (failed != batch.end() || !lost.empty()) {
            try {
                if (failed != batch.end()) check(failed->result.get());
                fail(lost);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        for (Request& request : batch) {
            if (!request.answer) continue;
            if (!failure) request.answer->result = read(request.result.get(), request.statement.get());
            request.answer->failure = failure;
            request.answer->came = true;
        }
        if (failed != batch.end() && std::size_t(failed - batch.begin()) < batch.size() - own)
            check(failed->result.get());
        if (!lost.empty()) fail(lost);
        std::vector<ResultHandle> results;
        for (std::size_t i = batch.size() - own; i < batch.size(); ++i) results.push_back(std::move(batch[i].result));
        return results;
    }

    // Sends `batch` and reads each request's result into it. Empty, or why not every answer came
    // (a request the connection refused to send, the connection lost).
    std::string exchange(std::vector<Request>& batch) {
        // A pipeline whose answers were not all read would give this round trip another's results.
        if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) return "The connection to the database was lost";
        const bool pipeline = batch.size() > 1;
        if (pipeline && PQenterPipelineMode(conn_) != 1) return PQerrorMessage(conn_);
        std::string refused;
        std::size_t queued = 0;
        for (const Request& request : batch) {
            if (send_request(request) != 1) {
                refused = PQerrorMessage(conn_);
                break;
            }
            ++queued;
        }
        bool synced = !pipeline;
        if (!pipeline || PQpipelineSync(conn_) == 1) {
            for (std::size_t i = 0; i < queued; ++i) batch[i].result = next_result();
            if (pipeline) synced = await_sync();
        } else if (refused.empty()) {
            refused = PQerrorMessage(conn_);
        }
        // Left in pipeline mode (the connection was lost, or answered out of turn), the
        // connection serves no other statement: it is closed when it goes back to the pool.
        if (pipeline && PQexitPipelineMode(conn_) != 1) broken_ = true;
        if (refused.empty() && !synced) refused = "The connection to the database was lost";
        return refused;
    }

    int send_request(const Request& request) {
        request.values.pointers(values_);
        switch (request.kind) {
            case Request::Kind::Query:
                return PQsendQueryParams(conn_, request.sql.c_str(), int(values_.size()), nullptr, values_.data(),
                                         nullptr, nullptr, 0);
            case Request::Kind::Prepare:
                return PQsendPrepare(conn_, request.statement->name.c_str(), request.statement->sql.c_str(),
                                     request.count, nullptr);
            case Request::Kind::Execute:
                return PQsendQueryPrepared(conn_, request.statement->name.c_str(), int(values_.size()),
                                           values_.data(), nullptr, nullptr, 0);
            case Request::Kind::Describe:
                return PQsendDescribePrepared(conn_, request.statement->name.c_str());
        }
        return 0;
    }

    // The names of prepared statements after a round trip: a prepare that did not happen (it
    // failed, or was skipped or not sent) and a statement whose plan the server lost are forgotten.
    void settle(const std::vector<Request>& batch) noexcept {
        for (const Request& request : batch) {
            const bool prepare_missed = request.kind == Request::Kind::Prepare && !succeeded(request.result.get());
            const bool lost = request.kind == Request::Kind::Execute && plan_lost(request.result.get());
            if (prepare_missed || lost) forget(request);
        }
    }

    // Drops the requests from `first` on, unsent: their answers say that they did not run.
    void drop_from(std::size_t first) noexcept {
        for (std::size_t i = first; i < queue_.size(); ++i) {
            Request& request = queue_[i];
            if (request.kind == Request::Kind::Prepare) forget(request);
            if (!request.answer) continue;
            request.answer->came = true;
            request.answer->failure = std::make_exception_ptr(
                Error(std::string(kDatabaseError), "The statement did not run: its transaction ended before"));
        }
        queue_.erase(queue_.begin() + std::ptrdiff_t(first), queue_.end());
    }

    // The last result of the next request sent: libpq gives each request's results,
    // then null. A lost connection gives no more.
    ResultHandle next_result() {
        ResultHandle last;
        while (PGresult* res = PQgetResult(conn_)) {
            last.reset(res);
            if (PQstatus(conn_) == CONNECTION_BAD) break;
        }
        return last;
    }

    // The answer to the pipeline's Sync, after which the connection leaves pipeline mode; false
    // when it did not come.
    bool await_sync() {
        while (PQstatus(conn_) == CONNECTION_OK) {
            const ResultHandle res(PQgetResult(conn_));
            if (!res) return false;
            if (PQresultStatus(res.get()) == PGRES_PIPELINE_SYNC) return true;
        }
        return false;
    }

    // A savepoint or release waits to be sent while the transaction is sound (its BEGIN unsent or
    // run, no statement of it failed), and runs at once otherwise.
    void hold_or_run(std::string statement) {
        if (begin_held() || PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
            queue_.push_back(query(std::move(statement)));
            return;
        }
        run_script(statement);
    }

    // The transaction's BEGIN waits to be sent (only ever as the first request).
    bool begin_held() const noexcept {
        return !queue_.empty() && queue_.front().plain() && queue_.front().sql == kBegin;
    }

    void refuse_if_interrupted() const {
        if (interrupted_) fail("The statement was interrupted: the server is stopping");
    }

    // Back to the state of a new connection: the transaction rolled back, then DISCARD ALL
    // (settings, prepared statements, cursors, temporary tables, LISTEN, advisory locks). A
    // connection that cannot be reset is closed when it goes back to the pool.
    void reset() noexcept {
        drop_from(0);
        prepared_.clear();
        if (in_transaction()) PQclear(PQexec(conn_, "ROLLBACK"));
        const ResultHandle res(PQexec(conn_, "DISCARD ALL"));
        if (!res || PQresultStatus(res.get()) != PGRES_COMMAND_OK) broken_ = true;
    }

    void run_now(const std::string& sql) {
        const ResultHandle res(PQexec(conn_, sql.c_str()));
        check(res.get());
    }

    // `statement`: the prepared statement that gave `res`, whose columns are read once.
    Result read(const PGresult* res, Prepared* statement = nullptr) const {
        Result result;
        if (statement && !statement->columns) {
            statement->columns = shared_columns_of(res);
            statement->names = std::make_shared<const ColumnNames>(*statement->columns);
        }
        result.columns = statement ? statement->columns : shared_columns_of(res);
        if (statement) result.names = statement->names;
        result.rows.reserve(std::size_t(PQntuples(res)));
        append_rows(res, result, nullptr);
        result.affected = affected(res);
        return result;
    }

    // The rows of `res` behind those of `result`, whose columns are read already; with `memory`,
    // each value is counted against its limit.
    static void append_rows(const PGresult* res, Result& result, ResultMemory* memory) {
        const int rows = PQntuples(res);
        for (int r = 0; r < rows; ++r) {
            auto& row = result.rows.emplace_back();
            const std::vector<Column>& columns = result_columns(result);
            row.reserve(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (PQgetisnull(res, r, int(c)))
                    row.emplace_back(std::monostate{});
                else
                    row.push_back(field_value(res, r, int(c), columns[c].type));
                if (memory) memory->count(row.back());
            }
        }
    }

    // The server counts the rows of a SELECT too; only changed rows count here, as with SQLite.
    static std::int64_t affected(const PGresult* res) {
        const char* count = PQcmdTuples(const_cast<PGresult*>(res));
        const bool select = std::strncmp(PQcmdStatus(const_cast<PGresult*>(res)), "SELECT", 6) == 0;
        return *count && !select ? std::strtoll(count, nullptr, 10) : 0;
    }

    static bool succeeded(const PGresult* res) {
        const auto status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    // A deadlock (40P01) or serialisation failure (40001) is a ConflictError.
    void check(const PGresult* res) const {
        if (succeeded(res)) return;
        const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const std::string message(text::trim(primary ? primary : PQerrorMessage(conn_)));
        if (state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0))
            throw ConflictError(message);
        fail(message);
    }

    const Settings settings_;
    PGconn* conn_ = nullptr;
    // Statement text -> its prepared statement on this connection.
    std::unordered_map<std::string, std::shared_ptr<Prepared>> prepared_;
    std::size_t named_ = 0;  // names given so far
    // What goes to the server with the next round trip: statements sent ahead, BEGIN, savepoints.
    std::vector<Request> queue_;
    std::vector<Request> sending_;          // the round trip under way
    std::vector<const char*> values_;       // the values of the request being sent
    PGcancel* cancel_ = nullptr;
    bool broken_ = false;  // not reset after an outside statement, or left in pipeline mode
    // Set by interrupt() from any thread; the connection refuses every statement afterwards.
    std::atomic<bool> interrupted_{false};
    RunningApart running_apart_;
};

}  // namespace

std::unique_ptr<Session> open_postgresql(const Settings& settings) {
    return std::make_unique<PostgresqlSession>(settings, own_connection_options(settings.lock_timeout));
}

}  // namespace zelvantas::data
