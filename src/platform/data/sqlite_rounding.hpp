#pragma once
// SQLite has no fixed-point type. A column declared DECIMAL_REAL (money and quantities; on
// PostgreSQL a domain over numeric(19,4)) is a REAL column on SQLite, and these triggers round it
// to 4 decimals after every insert and update, so both databases keep the same values whatever
// statement wrote them.
#include "platform/data/session.hpp"
#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {

// The declared type that the triggers look for.
inline constexpr const char* kRoundedType = "DECIMAL_REAL";

// Makes, for every table with DECIMAL_REAL columns, one trigger after insert and one after update
// of those columns, their UPDATE made `as` said. A trigger that already has the same text is kept;
// one whose columns changed is made again. Run at start, after the tables were created.
void make_rounding_triggers(Session& session, Rewriting as);

}  // namespace zelvantas::data
