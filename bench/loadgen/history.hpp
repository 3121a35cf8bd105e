#pragma once
// A database that has been in use for a while (--history): each generated card with unbilled
// consumptions and its customer with receivable movements, so that a measurement shows what the
// road costs as they grow.
#include "platform/data/connection.hpp"

namespace zelvantas::loadgen {

// Makes `per_card` unbilled consumptions of every generated card (make_cards) and as many
// movements of its customer, charges and the payments that settle them, in one transaction, their
// keys drawn from the key generator's counters. On PostgreSQL the tables are vacuumed and analysed
// afterwards, as autovacuum would have done by the time a database reached that size.
void make_history(data::Connection& connection, unsigned per_card);

}  // namespace zelvantas::loadgen
