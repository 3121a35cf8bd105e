#pragma once
// On SQLite, who writes the tables the database's triggers keep (kept_tables.hpp): those
// triggers, named after their table ("<table> <what moves it>"), and the schema's own statements.
// SQLite looks at what a trigger's program does when it compiles a statement that fires the
// trigger, not when the trigger is made: a trigger that a caller's SQL text made runs inside the
// statements of the schema that fire it. Every connection therefore compiles the schema's
// statements under allow_schema_statement, set once as it opens: setting an authorizer makes
// SQLite compile every statement of the connection again.
#include <sqlite3.h>

namespace zelvantas::data {

// The authorizer of the schema's statements: the program of any trigger but the keeping ones may
// not write a kept table, so that a statement firing such a trigger fails to compile ("not
// authorized") and its transaction is undone. SQLite calls it at every compilation for each
// column read or written: a switch and a compare.
int allow_schema_statement(void*, int action, const char* first, const char*, const char*, const char* trigger);

// Whether a statement from outside the schema writes a kept table other than through the
// triggers that keep it, drops or alters it, or makes or drops a trigger on it or one named as
// those that keep it; or drops a view of a date or money trigger's rewriting, or makes or drops a
// trigger on one (sqlite_triggers.hpp: without them, the trigger that inserts into the view fails
// every write of its table). `trigger` is the trigger whose program makes the access, if any.
bool touches_kept_item(int action, const char* first, const char* second, const char* trigger);

}  // namespace zelvantas::data
