#include "platform/data/sqlite_rounding.hpp"

#include <string>
#include <vector>

#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {
namespace {

// A row is only rewritten when one of its values has more than 4 decimals: most writes of whole
// amounts cost nothing more. "IS NOT" keeps NULLs out of the comparison.
std::string trigger_text(const std::string& name, const std::string& table,
                         const std::vector<std::string>& columns, bool on_update) {
    std::string when, set, of;
    for (const std::string& column : columns) {
        const std::string c = quoted_name(column);
        if (!when.empty()) {
            when += " OR ";
            set += ", ";
            of += ", ";
        }
        when += "NEW." + c + " IS NOT ROUND(NEW." + c + ", 4)";
        set += c + " = ROUND(" + c + ", 4)";
        of += c;
    }
    return "CREATE TRIGGER " + quoted_name(name) + " AFTER " + (on_update ? "UPDATE OF " + of : "INSERT") +
           " ON " + quoted_name(table) + " WHEN " + when + " BEGIN UPDATE " + quoted_name(table) + " SET " + set +
           " WHERE rowid = NEW.rowid; END";
}

}  // namespace

void make_rounding_triggers(Session& session) {
    const auto tables = columns_declared_as(session, kRoundedType);
    TriggerChanges changes(session);
    for (const auto& [table, columns] : tables) {
        for (const bool on_update : {false, true}) {
            const std::string name = table + (on_update ? " rounds updates" : " rounds inserts");
            const std::string text = trigger_text(name, table, columns, on_update);
            changes.replace(name, text);
        }
    }
    changes.run();
}

}  // namespace zelvantas::data
