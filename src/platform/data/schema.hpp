#pragma once
// The schema: named datasets and commands, and the start-up scripts that create missing tables,
// read from SQL files (schema/*.sql, built into the executable) and shared read-only.
//
// File syntax. A schema file is SQL text cut into items by directive lines, which begin with
// "-- @" (leading blanks allowed), so every file stays plain SQL to any other tool:
//
//   -- @dataset <name>     a named dataset: one statement that returns rows
//   -- @command <name>     a named command: one statement, executed for its effect
//   -- @script <name>      a start-up script: statements run when the server creates missing
//                          tables (CREATE TABLE IF NOT EXISTS ...), in the order of the files
//                          (the build lists "tables.sql" first) and of the scripts in a file
//   -- @upgrade <n>        step n of the upgrades: statements that bring a database of schema
//                          version n - 1 to version n (schema_upgrade.hpp). Steps are numbered
//                          1, 2, 3... in the order of the files and run as written, like scripts
//   -- @dialect sqlite | postgresql
//                          the lines that follow, up to the next directive, are the item's
//                          text for that driver only
//
// A name is the rest of its line without the blanks around it, kept verbatim (blanks and dots
// included: "dbo Reporte"); lookups ignore letter case. Datasets and commands have names of their
// own. An item's text runs up to the next item; it is the same for both drivers unless the item
// has a "@dialect" section for each driver (then no text may come before the first section).
// Outside items only blank and comment lines are allowed; an unknown directive is an error.
//
// Parameters are written ":Name" (letters, digits, "_"; a name ignores letter case, "::" is a
// cast) outside quotes and comments. They are always bound, never spliced into the text.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/data/settings.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {

struct SchemaFile {
    std::string_view name;
    std::string_view text;
};

class ColumnSizes;

enum class ItemKind { Dataset, Command, Script, Upgrade };

class SchemaItem {
public:
    // One driver's statement: the text with each marker replaced by the driver's positional
    // placeholder ("?1" or "$1"), and for each placeholder in turn its parameter's index in
    // parameters().
    struct Statement {
        std::string sql;
        std::vector<std::size_t> slots;
    };

    // A dataset or command made at run time from SQL text, with ":Name" markers as in the files.
    // Text with nothing but blanks and comments throws Error(kDataAccessError, ...).
    static SchemaItem from_text(ItemKind kind, std::string name, std::string_view text);
    // This item with each driver's statement put between `before` and `after` (its closing ";"
    // dropped): the same parameters, bound the same way. Used to select from a dataset's rows.
    SchemaItem framed(std::string_view before, std::string_view after) const;

    ItemKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    // The parameter names, in order of first appearance.
    const std::vector<std::string>& parameters() const { return parameters_; }
    const Statement& statement(Driver driver) const {
        return driver == Driver::SQLite ? sqlite_ : postgresql_;
    }

private:
    friend class SchemaParser;
    ItemKind kind_ = ItemKind::Dataset;
    std::string name_;
    std::vector<std::string> parameters_;
    Statement sqlite_;
    Statement postgresql_;
};

class Schema {
public:
    // Throws Error naming the file and line of the first mistake.
    static Schema parse(std::span<const SchemaFile> files);

    // Throws Error(kDataAccessError, ...) for a name the schema does not hold.
    const SchemaItem& dataset(std::string_view name) const;
    const SchemaItem& command(std::string_view name) const;
    // In order of their names (ignoring letter case).
    std::vector<const SchemaItem*> datasets() const;
    std::vector<const SchemaItem*> commands() const;
    // In the order they run.
    const std::vector<SchemaItem>& scripts() const { return scripts_; }
    // Step n of the upgrades is upgrades()[n - 1]; their count is the schema's version.
    const std::vector<SchemaItem>& upgrades() const { return upgrades_; }
    // The declared sizes of the text columns of the tables the scripts create, read once when the
    // schema is parsed.
    const ColumnSizes& column_sizes() const { return *column_sizes_; }

private:
    friend class SchemaParser;
    // Names ignore letter case: every statement of a call looks one up, so they are hashed.
    using Items = std::unordered_map<std::string, SchemaItem, text::CaselessHash, text::CaselessEqual>;
    static std::vector<const SchemaItem*> in_name_order(const Items& items);
    Items datasets_;
    Items commands_;
    std::vector<SchemaItem> scripts_;
    std::vector<SchemaItem> upgrades_;
    std::shared_ptr<const ColumnSizes> column_sizes_;
};

}  // namespace zelvantas::data
