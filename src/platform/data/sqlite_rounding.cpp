#include "platform/data/sqlite_rounding.hpp"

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

// A row is only rewritten when one of its values has more than 4 decimals: most writes of whole
// amounts cost nothing more. "IS NOT" keeps NULLs out of the comparison.
std::string trigger_text(const std::string& name, const std::string& table,
                         const std::vector<std::string>& columns, bool on_update) {
    std::string when, set, of;
    for (const std::string& column : columns) {
        const std::string c = quoted(column);
        if (!when.empty()) {
            when += " OR ";
            set += ", ";
            of += ", ";
        }
        when += "NEW." + c + " IS NOT ROUND(NEW." + c + ", 4)";
        set += c + " = ROUND(" + c + ", 4)";
        of += c;
    }
    return "CREATE TRIGGER " + quoted(name) + " AFTER " + (on_update ? "UPDATE OF " + of : "INSERT") +
           " ON " + quoted(table) + " WHEN " + when + " BEGIN UPDATE " + quoted(table) + " SET " + set +
           " WHERE rowid = NEW.rowid; END";
}

}  // namespace

void make_rounding_triggers(Session& session) {
    const Result declared = session.run(
        "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND upper(p.type) = ?1 ORDER BY m.name, p.cid",
        {Value(std::string(kRoundedType))});
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& row : declared.rows) tables[text_of(row[0])].push_back(text_of(row[1]));

    const Result existing = session.run("SELECT name, sql FROM sqlite_schema WHERE type = 'trigger'", {});
    std::map<std::string, std::string> stored;
    for (const auto& row : existing.rows) stored[text_of(row[0])] = text_of(row[1]);

    std::string changes;
    for (const auto& [table, columns] : tables) {
        for (const bool on_update : {false, true}) {
            const std::string name = table + (on_update ? " rounds updates" : " rounds inserts");
            const std::string text = trigger_text(name, table, columns, on_update);
            const auto found = stored.find(name);
            if (found != stored.end() && found->second == text) continue;
            changes += "DROP TRIGGER IF EXISTS " + quoted(name) + ";\n" + text + ";\n";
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
