// Draws per second of the key generator on each driver, from 1 and 8 threads, beside the same
// statement run straight through the driver's client library; the ratio of the two shows what
// the data layer (pool, schema lookup, binding, buffered rows) costs.
// PostgreSQL runs need ZELVANTAS_TEST_PG (make bench starts a private cluster, which does not
// flush to disk); the SQLite file goes to memory (/dev/shm) for the same reason, so the numbers
// show the work of the software rather than the disk's flush time.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_database.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas {
namespace {

using data::Driver;

// One database and pool per driver for the whole run.
BenchDatabase& environment(Driver driver) {
    static BenchDatabase sqlite(Driver::SQLite);
    static BenchDatabase postgresql(Driver::PostgreSQL);
    return driver == Driver::SQLite ? sqlite : postgresql;
}

const std::string& folio_sql(Driver driver) {
    return data::embedded_schema().dataset("spFolio").statement(driver).sql;
}

void through_data_layer(benchmark::State& state, Driver driver) {
    BenchDatabase& env = environment(driver);
    for (auto _ : state) {
        data::Connection c = env.pool->acquire();
        benchmark::DoNotOptimize(runtime::Folio(c, "BenchLayer", ""));
    }
    state.SetItemsProcessed(state.iterations());
}

// The same statement through sqlite3 on a connection of the thread's own, set up as the
// driver sets up its connections.
void straight_sqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(environment(Driver::SQLite).database.settings().database.c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 10'000);
    const std::string& sql = folio_sql(Driver::SQLite);
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr);
        sqlite3_bind_text(statement, 1, "BenchDirect", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, "", -1, SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_ROW) {
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

// The same statement through libpq.
void straight_postgresql(benchmark::State& state) {
    const data::Settings& s = environment(Driver::PostgreSQL).database.settings();
    const std::size_t colon = s.server.rfind(':');
    const std::string host = s.server.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : s.server.substr(colon + 1);
    const char* keys[] = {"dbname", "user", "password", "host", port.empty() ? nullptr : "port", nullptr};
    const char* values[] = {s.database.c_str(), s.user.c_str(), s.password.c_str(), host.c_str(),
                            port.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    const std::string& sql = folio_sql(Driver::PostgreSQL);
    const char* params[] = {"BenchDirect", ""};
    for (auto _ : state) {
        PGresult* res = PQexecParams(conn, sql.c_str(), 2, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK) {
            state.SkipWithError(PQerrorMessage(conn));
            PQclear(res);
            break;
        }
        benchmark::DoNotOptimize(std::atoi(PQgetvalue(res, 0, 0)));
        PQclear(res);
    }
    PQfinish(conn);
    state.SetItemsProcessed(state.iterations());
}

// Keeps the console output and collects draws per second by run name for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            if (!run.error_occurred && found != run.counters.end())
                rates[run.benchmark_name()] = found->second.value;
        }
    }
    std::map<std::string, double> rates;
};

void register_driver(Driver driver) {
    const std::string name = "Folio/" + std::string(data::driver_name(driver));
    benchmark::RegisterBenchmark((name + "/layer").c_str(),
                                 [driver](benchmark::State& s) { through_data_layer(s, driver); })
        ->Threads(1)->Threads(8)->UseRealTime();
    benchmark::RegisterBenchmark((name + "/direct").c_str(),
                                 driver == Driver::SQLite ? straight_sqlite : straight_postgresql)
        ->Threads(1)->Threads(8)->UseRealTime();
}

}  // namespace
}  // namespace zelvantas

int main(int argc, char** argv) {
    using namespace zelvantas;
    benchmark::Initialize(&argc, argv);
    temporary_files_in_memory();
    register_driver(data::Driver::SQLite);
    if (testing::test_cluster())
        register_driver(data::Driver::PostgreSQL);
    else
        std::printf("PostgreSQL skipped: %s\n", testing::TestDatabase::kSkipReason);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFolio draws per second: data layer / straight through the driver\n");
    for (const auto& [name, layer] : reporter.rates) {
        const std::size_t at = name.find("/layer");
        if (at == std::string::npos) continue;
        const std::string direct_name = std::string(name).replace(at, 6, "/direct");
        const auto direct = reporter.rates.find(direct_name);
        if (direct == reporter.rates.end() || direct->second <= 0) continue;
        std::printf("  %-40s %10.0f / %10.0f = %.2f\n", name.c_str(), layer, direct->second,
                    layer / direct->second);
    }
    benchmark::Shutdown();
    return 0;
}
