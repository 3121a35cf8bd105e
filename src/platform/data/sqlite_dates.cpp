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

}  // namespace

void make_date_triggers(Session& session, Rewriting as) {
    const auto tables = columns_declared_as(session, kDateType);
    TriggerChanges changes(session);
    for (const auto& [table, columns] : tables) {
        const Rewrite inside = rewrite_of(columns, "NEW.");
        const Rewrite stored = rewrite_of(columns, "");
        const bool on_insert =
            changes.replace_rewriting(table + kDatesOnInsert, table, "INSERT", inside.when, stored.set, as);
        const bool on_update = changes.replace_rewriting(table + kDatesOnUpdate, table, "UPDATE OF " + inside.of,
                                                         inside.when, stored.set, as);
        // Rows written before the triggers existed, or before a date column was added.
        if (on_insert || on_update)
            changes.add("UPDATE " + quoted_name(table) + " SET " + stored.set + " WHERE " + stored.when);
    }
    changes.run();
}

}  // namespace zelvantas::data
