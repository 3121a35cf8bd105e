#pragma once
// Bringing a database to the schema's tables at start, whatever build made it.
//
// The database records its schema version in the table SchemaVersion (one row): the number of the
// last upgrade step it has had (schema.hpp, "-- @upgrade <n>", all in schema/upgrades.sql). At
// start, in one transaction:
//   - a database whose version is above the schema's is refused: it was upgraded by a newer
//     server, and this one would misread its tables;
//   - every column that a table's CREATE TABLE names and the database's table lacks is added
//     (ALTER TABLE ... ADD COLUMN with the definition as written), then the start-up scripts make
//     the missing tables and indexes, the triggers that keep the customer sums are made where their
//     text changed (kept_sums_triggers.hpp), and on SQLite the rounding and date triggers are made
//     again where their columns changed;
//   - a database that had none of the schema's tables is recorded at the schema's version.
// Then each pending step runs in a transaction of its own, which also records its number, so a
// failed step leaves the database at the step before it and the next start tries it again. After
// each step the missing columns are added and the scripts run again: a step that makes a table
// anew from a list of columns (SQLite cannot change a column's type) knows only the columns of its
// day, and the columns added to the table since come back (empty, with their defaults) here.
//
// So a new column needs nothing but its line in CREATE TABLE; a step is needed for what adding
// cannot do: a changed type, a renamed column, data moved. A database without SchemaVersion that
// holds the tables was made before versions were recorded, by any earlier build: it counts as
// version 0, and the steps are written to hold for every earlier form of their tables.
//
// A schema without upgrade steps (the small schemas of some tests) takes no part in versions: its
// start adds the missing columns and runs the scripts, and neither reads nor records a version.
//
// Servers starting together on one database take turns: each transaction holds the write lock
// (SQLite) or an advisory lock (PostgreSQL), and a step that another server ran meanwhile is
// skipped.
#include "platform/data/schema.hpp"
#include "platform/data/session.hpp"

namespace zelvantas::data {

// `progress` (connection.hpp) gets a line as each upgrade step begins.
// Throws Error(kDataAccessError, ...) for a database newer than the schema, and the database's
// error for a statement it refuses. Inside a transaction that the caller opened, all of it joins
// that transaction (a test's schema of rows to load, say).
void upgrade_schema(Session& session, Driver driver, const Schema& schema, const UpgradeProgress& progress = {});

}  // namespace zelvantas::data
