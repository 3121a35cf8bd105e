// The PostgreSQL driver, over libpq.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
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

// "host[:port]": the port is what follows the last ":" when it is all digits.
void split_server(const std::string& server, std::string& host, std::string& port) {
    const std::size_t colon = server.rfind(':');
    const bool has_port = colon != std::string::npos && colon + 1 < server.size() &&
                          server.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    host = has_port ? server.substr(0, colon) : server;
    port = has_port ? server.substr(colon + 1) : std::string();
}

class PostgresqlSession final : public Session {
public:
    explicit PostgresqlSession(const Settings& settings) {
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
        static const std::string kOptions = "-c DateStyle=ISO,YMD";
        static const std::string kEncoding = "UTF8";
        static const std::string kApplication = "ServerZelvantas";
        static const std::string kTimeout = "10";
        add("host", host);
        add("port", port);
        add("dbname", settings.database);
        add("user", settings.user);
        add("password", settings.password);
        add("client_encoding", kEncoding);
        add("options", kOptions);
        add("application_name", kApplication);
        add("connect_timeout", kTimeout);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            fail(message);
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    }
    ~PostgresqlSession() override { PQfinish(conn_); }

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        // Every value goes as text of an unknown type, so the server takes the type from where
        // the parameter stands (a citext key, a timestamp column, an integer).
        std::vector<std::string> texts(params.size());
        std::vector<const char*> pointers(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (std::holds_alternative<std::monostate>(params[i])) continue;
            texts[i] = std::holds_alternative<double>(params[i]) ? double_text(std::get<double>(params[i]))
                                                                 : value_as_text(params[i]);
            pointers[i] = texts[i].c_str();
        }
        const ResultHandle res(PQexecParams(conn_, sql.c_str(), int(params.size()), nullptr,
                                            pointers.data(), nullptr, nullptr, 0));
        check(res.get());
        Result result;
        const int columns = PQnfields(res.get());
        const int rows = PQntuples(res.get());
        for (int c = 0; c < columns; ++c) result.columns.emplace_back(PQfname(res.get(), c));
        result.rows.resize(std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            auto& row = result.rows[std::size_t(r)];
            row.reserve(std::size_t(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(res.get(), r, c))
                    row.emplace_back(std::monostate{});
                else
                    row.emplace_back(std::string(PQgetvalue(res.get(), r, c),
                                                 std::size_t(PQgetlength(res.get(), r, c))));
            }
        }
        const char* affected = PQcmdTuples(res.get());
        result.affected = *affected ? std::strtoll(affected, nullptr, 10) : 0;
        return result;
    }

    void run_script(const std::string& sql) override {
        const ResultHandle res(PQexec(conn_, sql.c_str()));
        check(res.get());
    }

    void begin() override { run_script("BEGIN"); }
    void commit() override { run_script("COMMIT"); }
    void rollback() override { run_script("ROLLBACK"); }
    bool in_transaction() const override {
        const auto status = PQtransactionStatus(conn_);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }
    bool usable() const override { return PQstatus(conn_) == CONNECTION_OK; }

private:
    void check(const PGresult* res) const {
        const auto status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        fail(primary ? primary : PQerrorMessage(conn_));
    }

    // Enough digits to come back as the same double.
    static std::string double_text(double d) {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, res.ptr);
    }

    PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Session> open_postgresql(const Settings& settings) {
    return std::make_unique<PostgresqlSession>(settings);
}

}  // namespace zelvantas::data
