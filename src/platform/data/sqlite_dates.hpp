#pragma once
// SQLite keeps a date as text, and statements compare dates as text: that holds only while every
// date is written in one form. The server writes "yyyy-mm-dd hh:nn:ss.zzz"; a row written by
// another program may say "2026-06-15", "2026-06-15 00:00:00" or "2026-06-15T00:00:00", which
// compare wrongly against it ("2026-06-15 00:00:00" sorts before "2026-06-15 00:00:00.000").
// For every column declared TIMESTAMP, these triggers rewrite a date written in any other
// ISO-8601 form (without a time zone) into the server's form after every insert and update, so
// every comparison in the statements compares the dates themselves, and the indexes on dates keep
// working. Text that is no date and values that are not text are left as they are.
#include "platform/data/session.hpp"
#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {

// The declared type that the triggers look for.
inline constexpr const char* kDateType = "TIMESTAMP";

// Makes, for every table with TIMESTAMP columns, one trigger after insert and one after update of
// those columns, their UPDATE made `as` said, and rewrites the dates already stored in that table
// when its triggers are new or their columns changed. A trigger that already has the same text is
// kept. Run at start, after the tables were created.
void make_date_triggers(Session& session, Rewriting as);

}  // namespace zelvantas::data
