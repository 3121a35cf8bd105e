#pragma once
// SQLite's floor for the station road: the statements of an authorise-and-record pair run on one
// bare SQLite connection, each prepared once and kept, with nothing of the data layer around them
// (no pool, no writer, no savepoints, no result rows kept). What the data layer does beyond this
// on one thread is its own cost.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sqlite3.h>

#include "platform/data/connection.hpp"

namespace zelvantas::bench {

class BareSqlite {
public:
    // Opens `file` with SQLite's own file layer, the log and syncs as the server has them.
    explicit BareSqlite(const std::string& file);
    ~BareSqlite();
    BareSqlite(const BareSqlite&) = delete;
    BareSqlite& operator=(const BareSqlite&) = delete;

    // One of the schema's items, its parameters set as the data layer sets them.
    class Statement : public data::WithParameters<Statement> {
    public:
        Statement(BareSqlite& db, const data::SchemaItem& item);
        // Steps through every row; the first column of the first row, or 0 when there is none.
        std::int64_t run();

    private:
        BareSqlite& db_;
    };
    Statement dataset(std::string_view name);
    Statement command(std::string_view name);
    void exec(const char* sql);

private:
    friend class Statement;
    sqlite3_stmt* kept(const data::SchemaItem& item);
    void check(int rc) const;

    sqlite3* db_ = nullptr;
    std::unordered_map<const data::SchemaItem*, sqlite3_stmt*> kept_;
};

// One pair on a made card: the reads, the authorisation's transaction and the recording's, the
// same statements in the same order as the load generator's REDGuardaConsumo baseline.
void floor_pair(BareSqlite& db);

}  // namespace zelvantas::bench
