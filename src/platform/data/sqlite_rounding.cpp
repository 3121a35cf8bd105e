#include "platform/data/sqlite_rounding.hpp"

#include <string>
#include <vector>

#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {
namespace {

// Whether `value` changes under ROUND(value, 4). ROUND prints the value and reads it back, which
// costs several times the rest of the test, so a whole number of at most 15 digits, which ROUND
// gives back as it was, is passed over first: it equals its own integer's remainder of 10^15.
// Longer whole numbers, whose 16 significant digits ROUND does not always give back, go through
// ROUND as any other value (so do those past 2^63, whose integer stops at the largest one). "IS
// NOT" keeps NULLs out of the comparisons; a text or blob never equals an integer.
std::string changed_by_rounding(const std::string& value) {
    return value + " IS NOT CAST(" + value + " AS INTEGER) % 1000000000000000 AND " + value + " IS NOT ROUND(" +
           value + ", 4)";
}

// A row is only rewritten when one of its values has more than 4 decimals: most writes of whole
// amounts cost nothing more.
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
        when += "(" + changed_by_rounding("NEW." + c) + ")";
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
