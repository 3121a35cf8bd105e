#pragma once
// The tables that the database's own triggers keep: sums over other tables' rows, written by
// those triggers alone, in the transaction of the statement that moved the rows. Statements from
// outside the schema (reports, callers' SQL text) may read them and never write them, nor make a
// trigger that would. On SQLite the authorizers refuse it (sqlite_kept_tables.hpp): that of the
// statements from outside the schema, and that of the schema's own statements, which a caller's
// trigger runs inside of; on PostgreSQL the role they connect as has no right to write them or to
// make triggers on the server's tables (sql_text_role.hpp), and the triggers run with their
// owner's. On SQLite the triggers that keep a table are named after it: "<table> <what moves it>".
namespace zelvantas::data {

inline constexpr const char* kTablesKeptByTriggers[] = {"SaldoCliente"};

}  // namespace zelvantas::data
