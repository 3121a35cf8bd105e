#pragma once
// What the SQLite triggers made at start (sqlite_rounding.hpp, sqlite_dates.hpp,
// kept_sums_triggers.hpp) share: finding the columns of a declared type, comparing a trigger's text
// with the one stored, and making the changed ones in one transaction.
#include <map>
#include <string>
#include <vector>

#include "platform/data/session.hpp"

namespace zelvantas::data {

// `name` as a quoted SQL identifier.
std::string quoted_name(const std::string& name);

// Every table with columns declared as `type` (upper case), with those columns in table order.
std::map<std::string, std::vector<std::string>> columns_declared_as(Session& session, const std::string& type);

// The triggers that exist, by name, with their SQL text, and the script that brings them to the
// texts wanted.
class TriggerChanges {
public:
    explicit TriggerChanges(Session& session);
    // Adds the drop and creation of trigger `name` when its stored text is not `text`; says
    // whether it did.
    bool replace(const std::string& name, const std::string& text);
    // Adds a statement of its own (rows to rewrite after a trigger changed).
    void add(const std::string& statement) { script_ += statement + ";\n"; }
    // Runs what was added, in its own transaction unless one is open. Two servers starting on one
    // file make the same triggers; the write lock keeps them apart.
    void run();

private:
    Session& session_;
    std::map<std::string, std::string> stored_;
    std::string script_;
};

}  // namespace zelvantas::data
