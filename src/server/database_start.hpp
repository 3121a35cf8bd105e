#pragma once
// The database at start. A database server that does not accept connections yet (PostgreSQL still
// starting after a reboot) is waited for, a bounded time, with a line for each try; a database that
// cannot be reached is named in the failure (driver, database, server and user; never the
// password). Then the tables, indexes and triggers it lacks are made, a line telling each upgrade
// step as it begins. A database written before a unique index existed may hold rows that the index
// does not allow; the start then names those rows (what must be fixed by hand) instead of the
// database's bare constraint error.
#include <chrono>
#include <functional>
#include <string>

#include "platform/data/pool.hpp"
#include "platform/data/settings.hpp"

namespace zelvantas::server {

struct DatabaseStartOptions {
    // Where the lines of the start go (the start output, or syslog under systemd).
    std::function<void(const std::string& line)> report = [](const std::string&) {};
    // How long the start waits in all for a database server that does not accept connections yet,
    // and how long between two tries.
    std::chrono::milliseconds wait{std::chrono::seconds(60)};
    std::chrono::milliseconds between_tries{std::chrono::seconds(2)};
};

// "SQLite Zelvantas.db", "PostgreSQL Zelvantas at 127.0.0.1:5432 as zelvantas": what the start
// line "Database ..." and the failures name.
std::string database_name(const data::Settings& settings);

// Makes what the database lacks, then (on PostgreSQL) the role of reports and SQL text with its
// rights. Raises when the tables cannot be made; the message names the database when it cannot be
// reached, and pending card authorisations held twice for one card when those are the cause. The
// answer is the line that the start writes when the role cannot be used (empty when it can, and
// on SQLite), reported also through `start.report`.
std::string prepare_database(data::Pool& pool, const data::Settings& settings, const DatabaseStartOptions& start = {});

}  // namespace zelvantas::server
