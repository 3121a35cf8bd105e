#pragma once
// The check of a PostgreSQL statement that comes from a caller (a report, the SQL-text
// operations) before it runs. A read-only transaction stops writes, the time limit stops a
// statement that runs too long and the connection is reset afterwards, but none of these stops a
// function that acts beyond the statement while it runs: signalling other connections of the
// server (pg_terminate_backend), advisory locks that other calls would wait for,
// or SQL run from inside a text (query_to_xml). Those names are refused wherever they stand.
#include <string_view>

namespace zelvantas::data {

// Throws Error(kDatabaseError, ...) when `sql` names a refused function, changes a role (ALTER
// ROLE, USER or GROUP: a role may change its own password and session defaults), or, with `query_only`,
// when it is not a query (SELECT, WITH, VALUES or TABLE: no session command such as DEALLOCATE,
// LISTEN or SET). Names are read as PostgreSQL reads them: outside string constants and comments,
// unquoted ones in lower case, quoted ones as written; a name in Unicode escapes (U&"...") is
// refused, as it could spell anything.
void check_outside_statement(std::string_view sql, bool query_only);

}  // namespace zelvantas::data
