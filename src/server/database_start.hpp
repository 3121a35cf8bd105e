#pragma once
// The database at start: the tables, indexes and triggers it lacks are made. A database written
// before a unique index existed may hold rows that the index does not allow; the start then names
// those rows (what must be fixed by hand) instead of the database's bare constraint error.
#include "platform/data/pool.hpp"

namespace zelvantas::server {

// Makes what the database lacks. Raises when it cannot; the message names pending card
// authorisations held twice for one card when those are the cause.
void prepare_database(data::Pool& pool);

}  // namespace zelvantas::server
