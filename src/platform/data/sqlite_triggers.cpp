#include "platform/data/sqlite_triggers.hpp"

#include <variant>

namespace zelvantas::data {

namespace {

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
    const Result declared = session.run(
        "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND upper(p.type) = ?1 ORDER BY m.name, p.cid",
        {Value(type)});
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& row : declared.rows) tables[text_of(row[0])].push_back(text_of(row[1]));
    return tables;
}

TriggerChanges::TriggerChanges(Session& session) : session_(session) {
    const Result existing = session.run("SELECT name, sql FROM sqlite_schema WHERE type = 'trigger'", {});
    for (const auto& row : existing.rows) stored_[text_of(row[0])] = text_of(row[1]);
}

bool TriggerChanges::replace(const std::string& name, const std::string& text) {
    const auto found = stored_.find(name);
    if (found != stored_.end() && found->second == text) return false;
    script_ += "DROP TRIGGER IF EXISTS " + quoted_name(name) + ";\n" + text + ";\n";
    return true;
}

void TriggerChanges::run() {
    if (script_.empty()) return;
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
