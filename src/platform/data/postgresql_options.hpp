#pragma once
// What a PostgreSQL connection states in its request (the "options" of the startup message), so
// that no default of the database or of the role it signs in as changes it: those defaults are
// stored by ALTER DATABASE and ALTER ROLE, which a caller's SQL text may reach, while what the
// request states wins over both.
//
// Every connection of the server states the date style it reads, the search path (the schema
// "public", where the server's tables live: no schema a caller may make objects in is searched),
// read-write transactions at READ COMMITTED, and commits that return once on the disk
// (synchronous_commit on), and its time limits: none for the server's own statements but how long
// one waits for a row lock; a report's or a caller's SQL text's time limit for all of them.
#include <chrono>
#include <string>

namespace zelvantas::data {

// The options of the server's own connections; `lock_timeout` 0: a statement waits as long as
// the lock is held.
std::string own_connection_options(std::chrono::milliseconds lock_timeout);

// The options of a connection that runs one statement from outside the schema within
// `time_limit` (0: no limit), which also bounds its waits for locks and an idle transaction.
std::string outside_statement_options(std::chrono::milliseconds time_limit);

}  // namespace zelvantas::data
