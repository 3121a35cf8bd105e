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
struct Rounding {
    std::string when, set, of;
};

Rounding rounding_of(const std::vector<std::string>& columns) {
    Rounding r;
    for (const std::string& column : columns) {
        const std::string c = quoted_name(column);
        if (!r.when.empty()) {
            r.when += " OR ";
            r.set += ", ";
            r.of += ", ";
        }
        r.when += "(" + changed_by_rounding("NEW." + c) + ")";
        r.set += c + " = ROUND(" + c + ", 4)";
        r.of += c;
    }
    return r;
}

}  // namespace

void make_rounding_triggers(Session& session, Rewriting as) {
    const auto tables = columns_declared_as(session, kRoundedType);
    TriggerChanges changes(session);
    for (const auto& [table, columns] : tables) {
        const Rounding r = rounding_of(columns);
        changes.replace_rewriting(table + kRoundsInserts, table, "INSERT", r.when, r.set, as);
        changes.replace_rewriting(table + kRoundsUpdates, table, "UPDATE OF " + r.of, r.when, r.set, as);
    }
    changes.run();
}

}  // namespace zelvantas::data
