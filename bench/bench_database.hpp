#pragma once
// What the database benchmarks share: their SQLite files in memory, and a fresh database with a
// pool on it for each driver they measure.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "support/test_database.hpp"

namespace zelvantas {

// Temporary files, the SQLite databases among them, go to memory (/dev/shm) unless TMPDIR names a
// folder: the figures show the software, not the disk's flush.
inline void temporary_files_in_memory() {
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
}

// A fresh database of one driver with the schema's tables, `fill` run on it, and a pool on it; no
// pool when the driver is not available (PostgreSQL without ZELVANTAS_TEST_PG).
struct BenchDatabase {
    explicit BenchDatabase(data::Driver driver, data::PoolOptions options = {},
                           const std::function<void(data::Connection&)>& fill = {})
        : database(driver) {
        if (!database.available()) return;
        pool = data::make_pool(database.settings(), data::embedded_schema(), std::move(options));
        data::Connection connection = pool->acquire();
        connection.create_missing_tables();
        if (fill) fill(connection);
    }
    testing::TestDatabase database;
    std::shared_ptr<data::Pool> pool;
};

}  // namespace zelvantas
