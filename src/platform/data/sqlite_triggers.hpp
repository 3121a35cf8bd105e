#pragma once
// What the SQLite triggers made at start (sqlite_rounding.hpp, sqlite_dates.hpp,
// kept_sums_triggers.hpp) share: finding the columns of a declared type, comparing a trigger's text
// with the one stored, and making the changed ones in one transaction.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/session.hpp"

namespace zelvantas::data {

// `name` as a quoted SQL identifier.
std::string quoted_name(const std::string& name);

// Every table with columns declared as `type` (upper case), with those columns in table order.
std::map<std::string, std::vector<std::string>> columns_declared_as(Session& session, const std::string& type);

// Where a date or money trigger makes its UPDATE of the row it rewrites.
enum class Rewriting {
    // In a program of its own, started only for the rows to rewrite: the trigger's body inserts the
    // row's rowid into a view of its own ("<trigger> row"), whose INSTEAD OF INSERT trigger
    // ("<trigger> rewrite") makes the UPDATE. SQLite allocates and clears a frame of registers for
    // every trigger program it starts, sized by its body, and the UPDATE of a wide table with many
    // indexes needs hundreds, while the rows that need no rewriting, nearly all of them, then
    // start only the small program that tests the WHEN. The view and its trigger outlive the
    // table, though: see drop_rewrites_of_gone_triggers.
    apart,
    // In the trigger's own body, which goes with its table. Statements that drop and rename tables
    // of the schema run with these: SQLite's check of the whole schema at an ALTER TABLE fails on
    // a view's trigger that names a table dropped before.
    in_body,
};

// What a table's date and money triggers are called after the table's name.
inline constexpr const char* kDatesOnInsert = " dates on insert";
inline constexpr const char* kDatesOnUpdate = " dates on update";
inline constexpr const char* kRoundsInserts = " rounds inserts";
inline constexpr const char* kRoundsUpdates = " rounds updates";

// Whether `name` (any case) is that of a view of a trigger's rewriting or of the trigger on it,
// which a caller's SQL text may not drop or make: without them, the trigger that inserts into the
// view fails every write of its table.
bool rewriting_item(std::string_view name);

// Drops every view of a trigger's rewriting, with its trigger, whose trigger is gone: its table
// was dropped (by a caller, or by a program without the server), or the trigger itself.
void drop_rewrites_of_gone_triggers(Session& session);

// The triggers and views that exist, by name, with their SQL text, and the script that brings them
// to the texts wanted.
class TriggerChanges {
public:
    explicit TriggerChanges(Session& session);
    // Adds the drop and creation of trigger `name` when its stored text is not `text`; says
    // whether it did.
    bool replace(const std::string& name, const std::string& text);
    // Trigger `name` AFTER `event` ON `table` that, WHEN `when` holds for the NEW row, sets
    // `assignments` in that row, made `as` said, with the view of the other form dropped. Says
    // whether the rows it rewrites changed: the trigger is new, or its event or WHEN changed (not
    // its form).
    bool replace_rewriting(const std::string& name, const std::string& table, const std::string& event,
                           const std::string& when, const std::string& assignments, Rewriting as);
    // Adds a statement of its own (rows to rewrite after a trigger changed).
    void add(const std::string& statement) { script_ += statement + ";\n"; }
    // Runs what was added, in its own transaction unless one is open. Two servers starting on one
    // file make the same triggers; the write lock keeps them apart.
    void run();

private:
    // `kind` "trigger" or "view".
    bool replace_item(const std::string& kind, const std::string& name, const std::string& text);

    Session& session_;
    std::map<std::string, std::string> stored_;
    std::string script_;
};

}  // namespace zelvantas::data
