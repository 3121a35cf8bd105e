#include "platform/data/sqlite_dates.hpp"

#include <string>
#include <vector>

#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {
namespace {

// The value of `column` in the server's form: a text that begins with a date "yyyy-mm-dd" and
// carries no time zone (SQLite would turn it into UTC) is rewritten when SQLite reads it as a
// date; anything else stays as it is (a text of digits alone would be read as a Julian day).
std::string normalised(const std::string& column) {
    return "CASE WHEN typeof(" + column + ") = 'text' AND " + column +
           " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND " + column + " NOT GLOB '*+*' AND " + column +
           " NOT GLOB '*:*-*' THEN COALESCE(strftime('%Y-%m-%d %H:%M:%f', " + column + "), " + column + ") ELSE " +
           column + " END";
}

// Whether a row needs rewriting (`prefix` "NEW." inside a trigger, empty for the stored rows), and
// the assignments that rewrite it.
struct Rewrite {
    std::string when, set, of;
};

Rewrite rewrite_of(const std::vector<std::string>& columns, const std::string& prefix) {
    Rewrite r;
    for (const std::string& column : columns) {
        const std::string c = quoted_name(column);
        if (!r.when.empty()) {
            r.when += " OR ";
            r.set += ", ";
            r.of += ", ";
        }
        r.when += prefix + c + " IS NOT " + normalised(prefix + c);
        r.set += c + " = " + normalised(c);
        r.of += c;
    }
    return r;
}

std::string trigger_text(const std::string& name, const std::string& table, const std::vector<std::string>& columns,
                         bool on_update) {
    const Rewrite r = rewrite_of(columns, "NEW.");
    return "CREATE TRIGGER " + quoted_name(name) + " AFTER " + (on_update ? "UPDATE OF " + r.of : "INSERT") + " ON " +
           quoted_name(table) + " WHEN " + r.when + " BEGIN UPDATE " + quoted_name(table) + " SET " + rewrite_of(columns, "").set +
           " WHERE rowid = NEW.rowid; END";
}

}  // namespace

void make_date_triggers(Session& session) {
    const auto tables = columns_declared_as(session, kDateType);
    TriggerChanges changes(session);
    for (const auto& [table, columns] : tables) {
        bool changed = false;
        for (const bool on_update : {false, true}) {
            const std::string name = table + (on_update ? " dates on update" : " dates on insert");
            const std::string text = trigger_text(name, table, columns, on_update);
            if (changes.replace(name, text)) changed = true;
        }
        // Rows written before the triggers existed, or before a date column was added.
        if (changed) {
            const Rewrite r = rewrite_of(columns, "");
            changes.add("UPDATE " + quoted_name(table) + " SET " + r.set + " WHERE " + r.when);
        }
    }
    changes.run();
}

}  // namespace zelvantas::data
