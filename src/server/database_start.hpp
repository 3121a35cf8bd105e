#pragma once
// The database at start: the tables, indexes and triggers it lacks are made. A database written
// before a unique index existed may hold rows that the index does not allow; the start then names
// those rows (what must be fixed by hand) instead of the database's bare constraint error.
#include <string>

#include "platform/data/pool.hpp"

namespace zelvantas::server {

// Makes what the database lacks, then (on PostgreSQL) the role of reports and SQL text with its
// rights. Raises when the tables cannot be made; the message names pending card authorisations
// held twice for one card when those are the cause. The answer is the line that the start writes
// when the role cannot be used (empty when it can, and on SQLite).
std::string prepare_database(data::Pool& pool);

}  // namespace zelvantas::server
