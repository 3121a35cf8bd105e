// The PostgreSQL driver, over libpq.
#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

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
        const Texts texts(params);
        const auto results = round_trip([&] {
            return PQsendQueryParams(conn_, sql.c_str(), int(params.size()), nullptr, texts.pointers.data(),
                                     nullptr, nullptr, 0);
        });
        check(results[0].get());
        return read(results[0].get());
    }

    // The statements of the schema's named items stay prepared on this connection.
    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override {
        refuse_if_interrupted();
        const Texts texts(params);
        ResultHandle res = execute_prepared(sql, texts);
        const char* state = res ? PQresultErrorField(res.get(), PG_DIAG_SQLSTATE) : nullptr;
        // A table changed under the statement so that its columns differ ("cached plan must not
        // change result type"): it is prepared again, and run again when no transaction was
        // spoilt by the failure.
        // A statement that the session no longer holds (DEALLOCATE) is prepared again the same way.
        if (state && (std::strcmp(state, "0A000") == 0 || std::strcmp(state, "26000") == 0)) {
            prepared_.erase(sql);  // its name is not given again: the server may still hold it
            if (!in_transaction()) res = execute_prepared(sql, texts);
        }
        check(res.get());
        return read(res.get());
    }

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
        const auto results = round_trip([&] { return PQsendPrepare(conn_, "", sql.c_str(), 0, nullptr); },
                                        [&] { return PQsendDescribePrepared(conn_, ""); });
        check(results[0].get());
        check(results[1].get());
        return columns_of(results[1].get());
    }

    void run_script(const std::string& sql) override {
        std::string script;
        for (const std::string& statement : held_) script.append(statement).append("; ");
        drop_held();
        run_now(script.append(sql));
    }

    // BEGIN, SAVEPOINT and RELEASE SAVEPOINT cost a round trip each, inside the transaction, so
    // while rows and key counters stay locked, and none of them can fail while the transaction is
    // sound (and the savepoint exists). They are held and go to the server with the next statement
    // or script, in the same round trip; a held statement that fails raises its own error there,
    // and the server skips what follows it. COMMIT and ROLLBACK, which end every savepoint, drop
    // what is held; with BEGIN still held nothing went to the server, and they send nothing. In a
    // spoilt transaction a savepoint or release goes at once and fails as it always did.
    void begin() override {
        if (in_transaction()) return run_script("BEGIN");
        held_.emplace_back(kBegin);
    }
    void savepoint(const std::string& name) override { hold_or_run("SAVEPOINT " + name); }
    void release_savepoint(const std::string& name) override { hold_or_run("RELEASE SAVEPOINT " + name); }

    // The server answers COMMIT with ROLLBACK when the transaction was spoilt by a failed
    // statement: nothing of it was kept, and the caller must not take it as stored.
    void commit() override {
        if (drop_held()) return;
        const ResultHandle res(PQexec(conn_, "COMMIT"));
        check(res.get());
        if (std::strcmp(PQcmdStatus(res.get()), "ROLLBACK") == 0) fail("The database rolled the transaction back");
    }
    void rollback() override {
        if (!drop_held()) run_now("ROLLBACK");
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
    // bytea ("\x" and two digits a byte), which a bytea parameter reads back whole.
    struct Texts {
        explicit Texts(const std::vector<Value>& params) : texts(params.size()), pointers(params.size(), nullptr) {
            for (std::size_t i = 0; i < params.size(); ++i) {
                if (std::holds_alternative<std::monostate>(params[i])) continue;
                if (const auto* b = std::get_if<Bytes>(&params[i]))
                    texts[i] = bytea_text(b->bytes);
                else if (const auto* d = std::get_if<double>(&params[i]))
                    texts[i] = double_text(*d);
                else
                    texts[i] = value_as_text(params[i]);
                pointers[i] = texts[i].c_str();
            }
        }
        std::vector<std::string> texts;
        std::vector<const char*> pointers;
    };

    // A named statement of this connection, prepared at the statement's first run (in the round
    // trip that runs it): later runs send only its name and the values, and the server plans it no
    // more than it must.
    ResultHandle execute_prepared(const std::string& sql, const Texts& texts) {
        const int count = int(texts.pointers.size());
        const auto execute = [&](const std::string& name) {
            return [&] {
                return PQsendQueryPrepared(conn_, name.c_str(), count, texts.pointers.data(), nullptr, nullptr, 0);
            };
        };
        if (const auto found = prepared_.find(sql); found != prepared_.end())
            return std::move(round_trip(execute(found->second))[0]);
        std::string name = "zv" + std::to_string(++named_);
        auto results = round_trip([&] { return PQsendPrepare(conn_, name.c_str(), sql.c_str(), count, nullptr); },
                                  execute(name));
        check(results[0].get());
        prepared_.emplace(sql, std::move(name));
        return std::move(results[1]);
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
        if (PQsendQueryParams(conn_, sql.c_str(), int(params.size()), nullptr, texts.pointers.data(), nullptr,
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
                if (result.columns.empty()) result.columns = columns_of(res.get());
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
        if (result.rows.empty()) result.columns = columns_of(last.get());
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

    // The held statements, then `requests` (each a libpq PQsend... call), in one round trip:
    // libpq's pipeline mode sends them with one Sync, and the server answers them in order and
    // skips everything after a failure. A request alone, nothing held, goes as libpq sends it
    // outside pipeline mode, which costs less. A held statement that failed raises its error;
    // otherwise the results of the requests come back in order, for the caller to check in order.
    template <typename... Requests>
    std::array<ResultHandle, sizeof...(Requests)> round_trip(const Requests&... requests) {
        // A pipeline whose answers were not all read would give this statement another's results.
        if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) fail("The connection to the database was lost");
        const std::size_t held = held_.size();
        const bool pipeline = held > 0 || sizeof...(Requests) > 1;
        if (pipeline && PQenterPipelineMode(conn_) != 1) fail(PQerrorMessage(conn_));
        std::string refused;  // why a request could not be sent
        std::size_t queued = 0;
        const auto queue = [&](int sent) {
            if (sent != 1) {
                refused = PQerrorMessage(conn_);
                return false;
            }
            ++queued;
            return true;
        };
        bool sending = true;
        for (const std::string& statement : held_)
            sending = sending &&
                      queue(PQsendQueryParams(conn_, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        drop_held();
        ((sending = sending && queue(requests())), ...);
        std::array<ResultHandle, sizeof...(Requests)> results;
        bool held_failed = false;
        ResultHandle held_failure;  // the first held statement's failure (none: the connection was lost)
        if (!pipeline || PQpipelineSync(conn_) == 1) {
            for (std::size_t i = 0; i < queued; ++i) {
                ResultHandle res = next_result();
                if (i >= held) {
                    results[i - held] = std::move(res);
                } else if (!held_failed && !succeeded(res.get())) {
                    held_failed = true;
                    held_failure = std::move(res);
                }
            }
            if (pipeline) await_sync();
        } else if (refused.empty()) {
            refused = PQerrorMessage(conn_);
        }
        // Left in pipeline mode (the connection was lost, or answered out of turn), the
        // connection serves no other statement: it is closed when it goes back to the pool.
        if (pipeline && PQexitPipelineMode(conn_) != 1) broken_ = true;
        if (held_failed) check(held_failure.get());
        if (!refused.empty()) fail(refused);
        return results;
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

    // The answer to the pipeline's Sync, after which the connection leaves pipeline mode.
    void await_sync() {
        while (PQstatus(conn_) == CONNECTION_OK) {
            const ResultHandle res(PQgetResult(conn_));
            if (!res || PQresultStatus(res.get()) == PGRES_PIPELINE_SYNC) return;
        }
    }

    // A savepoint or release is held while the transaction is sound (its BEGIN held or run, no
    // statement of it failed), and runs at once otherwise.
    void hold_or_run(std::string statement) {
        if (begin_held() || PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
            held_.push_back(std::move(statement));
            return;
        }
        run_script(statement);
    }

    // The transaction's BEGIN waits among the held statements (only ever as the first).
    bool begin_held() const noexcept { return !held_.empty() && held_.front() == kBegin; }

    // Forgets what is held (sent, or ended by COMMIT or ROLLBACK); true when the transaction's
    // BEGIN was among it, so that nothing of the transaction reached the server.
    bool drop_held() noexcept {
        const bool nothing_sent = begin_held();
        held_.clear();
        return nothing_sent;
    }

    void refuse_if_interrupted() const {
        if (interrupted_) fail("The statement was interrupted: the server is stopping");
    }

    // Back to the state of a new connection: the transaction rolled back, then DISCARD ALL
    // (settings, prepared statements, cursors, temporary tables, LISTEN, advisory locks). A
    // connection that cannot be reset is closed when it goes back to the pool.
    void reset() noexcept {
        drop_held();
        prepared_.clear();
        if (in_transaction()) PQclear(PQexec(conn_, "ROLLBACK"));
        const ResultHandle res(PQexec(conn_, "DISCARD ALL"));
        if (!res || PQresultStatus(res.get()) != PGRES_COMMAND_OK) broken_ = true;
    }

    void run_now(const std::string& sql) {
        const ResultHandle res(PQexec(conn_, sql.c_str()));
        check(res.get());
    }

    Result read(const PGresult* res) const {
        Result result;
        result.columns = columns_of(res);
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
            row.reserve(result.columns.size());
            for (std::size_t c = 0; c < result.columns.size(); ++c) {
                if (PQgetisnull(res, r, int(c)))
                    row.emplace_back(std::monostate{});
                else
                    row.push_back(field_value(res, r, int(c), result.columns[c].type));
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

    // Enough digits to come back as the same double.
    static std::string bytea_text(std::string_view bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text = "\\x";
        text.reserve(2 + 2 * bytes.size());
        for (const unsigned char b : bytes) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        return text;
    }

    static std::string double_text(double d) {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, res.ptr);
    }

    const Settings settings_;
    PGconn* conn_ = nullptr;
    // Statement text -> name of its prepared statement on this connection.
    std::unordered_map<std::string, std::string> prepared_;
    std::size_t named_ = 0;  // names given so far
    // Statements that go to the server with the next one (begin(), savepoint()).
    std::vector<std::string> held_;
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
