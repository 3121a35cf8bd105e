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

#include "bench_database.hpp"
#include "operations.hpp"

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
    if (testing::test_cluster())
        add("StationRoad/PostgreSQL", Driver::PostgreSQL);
    else
        std::printf("PostgreSQL skipped: %s\n", testing::TestDatabase::kSkipReason);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
