// A station's authorise-and-record pairs per second straight through the data layer, from one
// thread, on each driver: the load generator's REDGuardaConsumo baseline (the statements of
// REDAutorizaConsumo and REDGuardaConsumo on a pooled connection) in a loop, so that a profiler
// or callgrind sees the database work of the road alone. PostgreSQL needs ZELVANTAS_TEST_PG; the
// SQLite file goes to memory (/dev/shm), as in the other database benchmarks. STATION_ROAD_PAIRS=N
// runs exactly N pairs per driver instead of timing the loop, so that profiles of two builds
// (callgrind's instruction counts, strace's system calls) compare per pair. STATION_ROAD_THREADS=N
// runs the loop from N threads at once on the one pool (each thread runs the pairs asked for), so
// that the writers' waits for each other show in a profile without the server around them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "operations.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "support/test_database.hpp"

namespace zelvantas {
namespace {

using data::Driver;

struct Environment {
    explicit Environment(Driver driver) : database(driver) {
        if (!database.available()) return;
        // As in the load generator's baseline: a thread that only queued for a connection is no failure.
        data::PoolOptions options;
        options.wait = std::chrono::seconds(30);
        pool = data::make_pool(database.settings(), data::embedded_schema(), options);
        data::Connection connection = pool->acquire();
        connection.create_missing_tables();
        loadgen::make_cards(connection);
    }
    testing::TestDatabase database;
    std::shared_ptr<data::Pool> pool;
};

void pairs(benchmark::State& state, Driver driver) {
    static Environment sqlite(Driver::SQLite);
    static Environment postgresql(Driver::PostgreSQL);
    Environment& env = driver == Driver::SQLite ? sqlite : postgresql;
    const loadgen::Operation* road = loadgen::find_operation("REDGuardaConsumo");
    for (auto _ : state) {
        data::Connection connection = env.pool->acquire();
        road->database(connection);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace
}  // namespace zelvantas

int main(int argc, char** argv) {
    using namespace zelvantas;
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
    const char* fixed = std::getenv("STATION_ROAD_PAIRS");
    const char* threads = std::getenv("STATION_ROAD_THREADS");
    const auto add = [fixed, threads](const char* name, Driver driver) {
        auto* b = benchmark::RegisterBenchmark(name, [driver](benchmark::State& s) { pairs(s, driver); })->UseRealTime();
        if (fixed) b->Iterations(std::atoll(fixed));
        if (threads) b->Threads(std::atoi(threads));
    };
    add("StationRoad/SQLite", Driver::SQLite);
    if (testing::test_cluster())
        add("StationRoad/PostgreSQL", Driver::PostgreSQL);
    else
        std::printf("PostgreSQL skipped: %s\n", testing::TestDatabase::kSkipReason);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
