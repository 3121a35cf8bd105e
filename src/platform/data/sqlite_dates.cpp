#include "platform/data/sqlite_dates.hpp"

#include <map>
#include <string>
#include <vector>

namespace zelvantas::data {
namespace {

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string text_of(const Value& value) {
    const auto* s = std::get_if<std::string>(&value);
    return s ? *s : std::string();
}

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
        const std::string c = quoted(column);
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
    return "CREATE TRIGGER " + quoted(name) + " AFTER " + (on_update ? "UPDATE OF " + r.of : "INSERT") + " ON " +
           quoted(table) + " WHEN " + r.when + " BEGIN UPDATE " + quoted(table) + " SET " + rewrite_of(columns, "").set +
           " WHERE rowid = NEW.rowid; END";
}

}  // namespace

void make_date_triggers(Session& session) {
    const Result declared = session.run(
        "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND upper(p.type) = ?1 ORDER BY m.name, p.cid",
        {Value(std::string(kDateType))});
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& row : declared.rows) tables[text_of(row[0])].push_back(text_of(row[1]));

    const Result existing = session.run("SELECT name, sql FROM sqlite_schema WHERE type = 'trigger'", {});
    std::map<std::string, std::string> stored;
    for (const auto& row : existing.rows) stored[text_of(row[0])] = text_of(row[1]);

    std::string changes;
    for (const auto& [table, columns] : tables) {
        bool changed = false;
        for (const bool on_update : {false, true}) {
            const std::string name = table + (on_update ? " dates on update" : " dates on insert");
            const std::string text = trigger_text(name, table, columns, on_update);
            const auto found = stored.find(name);
            if (found != stored.end() && found->second == text) continue;
            changes += "DROP TRIGGER IF EXISTS " + quoted(name) + ";\n" + text + ";\n";
            changed = true;
        }
        // Rows written before the triggers existed, or before a date column was added.
        if (changed) {
            const Rewrite r = rewrite_of(columns, "");
            changes += "UPDATE " + quoted(table) + " SET " + r.set + " WHERE " + r.when + ";\n";
        }
    }
    if (changes.empty()) return;
    // Two servers starting on one file make the same triggers; the write lock keeps them apart.
    const bool own_transaction = !session.in_transaction();
    if (own_transaction) session.begin();
    try {
        session.run_script(changes);
        if (own_transaction) session.commit();
    } catch (...) {
        if (own_transaction) session.rollback();
        throw;
    }
}

}  // namespace zelvantas::data
