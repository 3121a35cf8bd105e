#pragma once
// Two calls racing on one PostgreSQL database, as on two servers sharing it: every write to a
// table is held back (its reads still pass) until both calls wait for a lock, so that each has
// read what it decides on before either wrote. Whatever orders them must be a lock of the database.
#include <optional>
#include <string>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "support/eventually.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::testing {

class WritesHeld {
public:
    WritesHeld(const data::Settings& database, const std::string& table)
        : pool_(make_test_pool(database, data::embedded_schema())), holder_(pool_->acquire()), watcher_(pool_->acquire()) {
        held_.emplace(holder_);
        holder_.command(sql(data::ItemKind::Command, "LOCK TABLE " + table + " IN EXCLUSIVE MODE")).execute();
    }

    // Whether `count` statements on the database came to wait for a lock, within the bound of
    // `eventually`.
    bool awaited(long count) {
        return eventually([&] {
            return watcher_
                       .dataset(sql(data::ItemKind::Dataset,
                                    "SELECT COUNT(*) AS Total FROM pg_locks WHERE NOT granted AND database = "
                                    "(SELECT oid FROM pg_database WHERE datname = current_database())"))
                       .open()
                       .as_integer("Total") >= count;
        });
    }

    // The writes go on (the holding transaction is rolled back).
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
