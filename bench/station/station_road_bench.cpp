// A station's authorise-and-record pairs per second straight through the data layer, from one
// thread, on each driver: the load generator's REDGuardaConsumo baseline (the statements of
// REDAutorizaConsumo and REDGuardaConsumo on a pooled connection) in a loop, so that a profiler
// or callgrind sees the database work of the road alone. PostgreSQL needs ZELVANTAS_TEST_PG; the
// SQLite file goes to memory (/dev/shm), as in the other database benchmarks. STATION_ROAD_PAIRS=N
// runs exactly N pairs per driver instead of timing the loop, so that profiles of two builds
// (callgrind's instruction counts, strace's system calls) compare per pair. STATION_ROAD_THREADS=N
// runs the loop from N threads at once on the one pool (each thread runs the pairs asked for), so
// that the writers' waits for each other show in a profile without the server around them.
// StationRoad/SQLiteFloor runs the same pair's statements on one bare SQLite connection
// (sqlite_floor.hpp), always from one thread: the data layer's one-thread figure over it is its
// share of SQLite's floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "operations.hpp"
#include "sqlite_floor.hpp"

namespace zelvantas {
namespace {

using data::Driver;

// The 1,000 generated cards made, so that only the road is measured. As in the load generator's
// baseline, a thread that only queued for a connection is no failure.
BenchDatabase road_database(Driver driver) {
    data::PoolOptions options;
    options.wait = std::chrono::seconds(30);
    return BenchDatabase(driver, options, loadgen::make_cards);
}

void pairs(benchmark::State& state, Driver driver) {
    static BenchDatabase sqlite = road_database(Driver::SQLite);
    static BenchDatabase postgresql = road_database(Driver::PostgreSQL);
    BenchDatabase& env = driver == Driver::SQLite ? sqlite : postgresql;
    const loadgen::Operation* road = loadgen::find_operation("REDGuardaConsumo");
    for (auto _ : state) {
        data::Connection connection = env.pool->acquire();
        road->database(connection);
    }
    state.SetItemsProcessed(state.iterations());
}

void floor_pairs(benchmark::State& state) {
    static BenchDatabase made = road_database(Driver::SQLite);
    bench::BareSqlite db(made.database.settings().database);
    for (auto _ : state) bench::floor_pair(db);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace
}  // namespace zelvantas

int main(int argc, char** argv) {
    using namespace zelvantas;
    benchmark::Initialize(&argc, argv);
    temporary_files_in_memory();
    const char* fixed = std::getenv("STATION_ROAD_PAIRS");
    const char* threads = std::getenv("STATION_ROAD_THREADS");
    const auto add = [fixed, threads](const char* name, Driver driver) {
        auto* b = benchmark::RegisterBenchmark(name, [driver](benchmark::State& s) { pairs(s, driver); })->UseRealTime();
        if (fixed) b->Iterations(std::atoll(fixed));
        if (threads) b->Threads(std::atoi(threads));
    };
    add("StationRoad/SQLite", Driver::SQLite);
    auto* floor = benchmark::RegisterBenchmark("StationRoad/SQLiteFloor", floor_pairs)->UseRealTime();
    if (fixed) floor->Iterations(std::atoll(fixed));
    if (testing::test_cluster())
        add("StationRoad/PostgreSQL", Driver::PostgreSQL);
    else
        std::printf("PostgreSQL skipped: %s\n", testing::TestDatabase::kSkipReason);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
