#pragma once
// The tables that the database's own triggers keep: sums over other tables' rows, written by
// those triggers alone, in the transaction of the statement that moved the rows. Statements from
// outside the schema (reports, callers' SQL text) may read them and never write them: on SQLite
// their authorizer refuses it (sqlite_outside_statement.cpp), on PostgreSQL the role they connect
// as has no right to (sql_text_role.hpp) and the triggers run with their owner's. On SQLite the
// triggers that keep a table are named after it: "<table> <what moves it>".
namespace zelvantas::data {

inline constexpr const char* kTablesKeptByTriggers[] = {"SaldoCliente"};

}  // namespace zelvantas::data
