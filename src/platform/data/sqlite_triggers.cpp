/*
 * Brings the triggers and rewriting views in the database to the texts wanted, touching only those
 * that differ. TriggerChanges reads the stored texts once, when it is made; its replace methods
 * compare against that snapshot and append DROP and CREATE statements to one script, none of which
 * reaches the database until run() executes it. The free functions find columns by declared type,
 * recognise the names of rewriting items and drop the views whose trigger has gone.
 */
#include "platform/data/sqlite_triggers.hpp"

#include <variant>

#include "platform/system/text.hpp"

namespace zelvantas::data {

namespace {

constexpr std::string_view kRowView = " row";
constexpr std::string_view kRewrite = " rewrite";

std::string text_of(const Value& value) {
    const auto* s = std::get_if<std::string>(&value);
    return s ? *s : std::string();
}

}  // namespace

std::string quoted_name(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::map<std::string, std::vector<std::string>> columns_declared_as(Session& session, const std::string& type) {
    // A column's declared type matches in any case, but `type` is compared as given, so a
    // lower-case one finds nothing.
    const Result declared = session.run(
        "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND upper(p.type) = ?1 ORDER BY m.name, p.cid",
        {Value(type)});
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& row : declared.rows) tables[text_of(row[0])].push_back(text_of(row[1]));
    return tables;
}

bool rewriting_item(std::string_view name) {
    const std::string lower = text::to_lower_ascii(name);
    for (const std::string_view item : {kRowView, kRewrite}) {
        if (!lower.ends_with(item)) continue;
        // The name must end in both parts: "Sales rounds inserts Row" is lowered, loses " row" and
        // then ends with " rounds inserts", so it counts, while "Sales row" does not.
        const std::string_view trigger = std::string_view(lower).substr(0, lower.size() - item.size());
        for (const char* kind : {kDatesOnInsert, kDatesOnUpdate, kRoundsInserts, kRoundsUpdates})
            if (trigger.ends_with(kind)) return true;
    }
    return false;
}

// The query asks for the rewrite trigger on the view too, so an ordinary view whose name merely
// ends in " row" is left alone.
void drop_rewrites_of_gone_triggers(Session& session) {
    // A view "<trigger> row" that trigger "<trigger> rewrite" is on, without "<trigger>".
    const Result gone = session.run(
        "SELECT v.name FROM sqlite_schema AS v JOIN sqlite_schema AS r ON r.type = 'trigger' AND r.tbl_name = v.name "
        "AND r.name = substr(v.name, 1, length(v.name) - length(?1)) || ?2 "
        "WHERE v.type = 'view' AND substr(v.name, -length(?1)) = ?1 AND NOT EXISTS (SELECT 1 FROM sqlite_schema AS t "
        "WHERE t.type = 'trigger' AND t.name = substr(v.name, 1, length(v.name) - length(?1)))",
        {Value(std::string(kRowView)), Value(std::string(kRewrite))});
    std::string script;
    for (const auto& row : gone.rows) script += "DROP VIEW " + quoted_name(text_of(row[0])) + ";\n";
    if (!script.empty()) session.run_script(script);
}

TriggerChanges::TriggerChanges(Session& session) : session_(session) {
    const Result existing =
        session.run("SELECT type, name, sql FROM sqlite_schema WHERE type IN ('trigger', 'view')", {});
    // The kind is part of the key, as in "view Sales rounds inserts row", the form in which
    // replace_item looks it up.
    for (const auto& row : existing.rows) stored_[text_of(row[0]) + " " + text_of(row[1])] = text_of(row[2]);
}

bool TriggerChanges::replace_item(const std::string& kind, const std::string& name, const std::string& text) {
    const auto found = stored_.find(kind + " " + name);
    // Texts are compared byte for byte, so a change of spacing alone also makes the item anew.
    if (found != stored_.end() && found->second == text) return false;
    script_ += "DROP " + kind + " IF EXISTS " + quoted_name(name) + ";\n" + text + ";\n";
    return true;
}

bool TriggerChanges::replace(const std::string& name, const std::string& text) {
    return replace_item("trigger", name, text);
}

bool TriggerChanges::replace_rewriting(const std::string& name, const std::string& table, const std::string& event,
                                       const std::string& when, const std::string& assignments, Rewriting as) {
    const std::string head = "CREATE TRIGGER " + quoted_name(name) + " AFTER " + event + " ON " + quoted_name(table) +
                             " WHEN " + when + " BEGIN ";
    const auto stored = stored_.find("trigger " + name);
    // `head` runs up to BEGIN, so this compares the table, the event and the whole WHEN: new
    // assignments or the other form still replace the trigger, but the method returns false.
    const bool same_rows = stored != stored_.end() && stored->second.starts_with(head);
    const std::string view = name + std::string(kRowView), rewrite = name + std::string(kRewrite);
    if (as == Rewriting::in_body) {
        replace(name, head + "UPDATE " + quoted_name(table) + " SET " + assignments + " WHERE rowid = NEW.rowid; END");
        // Dropping a view drops its triggers.
        if (stored_.contains("view " + view)) script_ += "DROP VIEW " + quoted_name(view) + ";\n";
        return !same_rows;
    }
    // A view made anew takes its trigger anew.
    if (replace_item("view", view, "CREATE VIEW " + quoted_name(view) + " (Fila) AS SELECT NULL WHERE 0"))
        stored_.erase("trigger " + rewrite);
    // With its stored text erased, this trigger is added even when that text is unchanged;
    // otherwise it would be lost with the old view. The view comes first in the script because the
    // trigger is created on it.
    replace(rewrite, "CREATE TRIGGER " + quoted_name(rewrite) + " INSTEAD OF INSERT ON " + quoted_name(view) +
                         " BEGIN UPDATE " + quoted_name(table) + " SET " + assignments +
                         " WHERE rowid = NEW.Fila; END");
    replace(name, head + "INSERT INTO " + quoted_name(view) + " (Fila) VALUES (NEW.rowid); END");
    return !same_rows;
}

void TriggerChanges::run() {
    if (script_.empty()) return;
    // A transaction already open belongs to the caller, who then also decides between commit and
    // rollback when the script throws.
    const bool own_transaction = !session_.in_transaction();
    if (own_transaction) session_.begin();
    try {
        session_.run_script(script_);
        if (own_transaction) session_.commit();
    } catch (...) {
        if (own_transaction) session_.rollback();
        throw;
    }
}

}  // namespace zelvantas::data
