#pragma once
// The customers' sums in SaldoCliente (schema/fleet_tables.sql) are kept by triggers on the tables
// they sum: Consumo, Cupon and Movimiento. The three sums differ only in their columns, the amount a
// row adds and which rows count, so their triggers are made on both databases from one table of
// the sums (kept_sums_triggers.cpp):
//   - SQLite: "SaldoCliente <table> insert", "... update" and "... delete" on each table, one upsert
//     of the row's part per row written or taken away, in ten-thousandths;
//   - PostgreSQL: one function per table, SaldoCliente_<table>(), run once per statement by its
//     triggers SaldoCliente_inserta, SaldoCliente_actualiza and SaldoCliente_borra, which hands the
//     statement's rows to SaldoCliente_suma (made by the table's script). There, every customer
//     also has its row from the start: SaldoCliente_Cliente(), run by the triggers
//     SaldoCliente_inserta and SaldoCliente_actualiza on Cliente, makes an empty one for a new
//     ClienteID, and the start makes those that customers made before lack.
#include "platform/data/session.hpp"
#include "platform/data/settings.hpp"

namespace zelvantas::data {

// The table of the sums: a schema that makes it has the triggers.
inline constexpr const char* kKeptSumsTable = "SaldoCliente";

// Makes the triggers; run at start, after the scripts made SaldoCliente and the summed tables. On
// SQLite a trigger that already has the same text is kept and one whose text changed is made again
// (the sums stay as they are: the new text moves them as the old one did); on PostgreSQL the
// functions and triggers are made or replaced, and each customer without a row is given one.
void make_kept_sums_triggers(Session& session, Driver driver);

}  // namespace zelvantas::data
