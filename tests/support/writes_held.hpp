#pragma once
// Two calls racing on one PostgreSQL database, as on two servers sharing it: every write to a
// table is held back (its reads still pass) until both calls wait for a lock, so that each has
// read what it decides on before either wrote. Whatever orders them must be a lock of the database.
// With the mode "ACCESS EXCLUSIVE" the table's reads are held too: a call stops at the first
// statement that reads it, so that a test can let another call run between two of its statements.
#include <optional>
#include <string>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "support/eventually.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::testing {

// Whether `count` sessions of the PostgreSQL database that `watcher` reaches came to wait for a
// lock (of a table or of a row), within `limit` (the bound of `eventually` unless given).
inline bool locks_awaited(data::Connection& watcher, long count,
                          std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    return eventually([&] {
        return watcher
                   .dataset(data::SchemaItem::from_text(
                       data::ItemKind::Dataset, "test",
                       "SELECT COUNT(*) AS Total FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                       "AND datname = current_database()"))
                   .open()
                   .as_integer("Total") >= count;
    }, limit);
}

class WritesHeld {
public:
    WritesHeld(const data::Settings& database, const std::string& table, const std::string& mode = "EXCLUSIVE")
        : pool_(make_test_pool(database, data::embedded_schema())), holder_(pool_->acquire()), watcher_(pool_->acquire()) {
        held_.emplace(holder_);
        holder_.command(sql(data::ItemKind::Command, "LOCK TABLE " + table + " IN " + mode + " MODE")).execute();
    }

    // Whether `count` sessions of the database came to wait for a lock (locks_awaited).
    bool awaited(long count, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
        return locks_awaited(watcher_, count, limit);
    }

    // The statements held go on (the holding transaction is rolled back).
    void release() { held_.reset(); }

private:
    static data::SchemaItem sql(data::ItemKind kind, const std::string& text) {
        return data::SchemaItem::from_text(kind, "test", text);
    }

    std::shared_ptr<data::Pool> pool_;
    data::Connection holder_;
    data::Connection watcher_;
    std::optional<data::Transaction> held_;
};

}  // namespace zelvantas::testing
