/*
 * Cuts schema files into items, compiles datasets and commands into one SQL text per driver with
 * numbered placeholders, and looks them up by name. SchemaParser feeds each line to read_line,
 * which gathers text in one pending item; finish_item then checks that item and stores it in the
 * schema. Datasets and commands pass through compile, which fills the item's shared parameter list
 * and each statement's own slots, while scripts and upgrade steps are stored as trimmed text.
 * Schema::parse works out the column sizes last, from the finished schema. SchemaItem::from_text
 * uses the same compile for SQL given at run time.
 */
#include "platform/data/schema.hpp"

#include <algorithm>
#include <optional>

#include "platform/data/column_sizes.hpp"
#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Replaces the ":Name" markers of `text` with the driver's placeholders, adding new names to
// `names`. Quoted text ('...', "..."), comments and "::" casts are copied as they are. Returns
// false when the text holds nothing but blanks and comments.
bool compile(std::string_view text, Driver driver, std::vector<std::string>& names,
             SchemaItem::Statement& out) {
    bool has_code = false;
    std::size_t i = 0;
    // Copies from i through the first `end`, or the whole rest when there is none, so an unclosed
    // quote or comment runs to the end of the text.
    const auto copy_until = [&](std::string_view end) {
        const std::size_t stop = text.find(end, i);
        const std::size_t next = stop == std::string_view::npos ? text.size() : stop + end.size();
        out.sql.append(text.substr(i, next - i));
        i = next;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside quoted text is two quoted runs back to back.
            out.sql += c;
            // Steps past the opening quote first, since the search would otherwise stop at that
            // same quote.
            ++i;
            copy_until(std::string_view(&c, 1));
            has_code = true;
        } else if (text.substr(i, 2) == "--") {
            copy_until("\n");
        } else if (text.substr(i, 2) == "/*") {
            copy_until("*/");
        } else if (text.substr(i, 2) == "::") {
            // Both colons are taken together; otherwise the second one in "x::text" would start a
            // marker named "text".
            out.sql += "::";
            i += 2;
            has_code = true;
        } else if (c == ':' && i + 1 < text.size() && is_name_start(text[i + 1])) {
            // A marker starts with a letter or "_", so the ":5" of "[1:5]" never gets here and is
            // copied as plain text.
            std::size_t end = i + 1;
            while (end < text.size() && is_name_char(text[end])) ++end;
            const std::string_view name = text.substr(i + 1, end - i - 1);
            auto found = std::find_if(names.begin(), names.end(),
                                      [&](const std::string& n) { return text::iequals(n, name); });
            // `names` belongs to the item and outlives this call, so both drivers' statements
            // index the same list. If SQLite's text uses :A then :B and PostgreSQL's :B then :A,
            // the names are A, B and the slots are 0, 1 and 1, 0.
            if (found == names.end()) found = names.insert(names.end(), std::string(name));
            const std::size_t slot = std::size_t(found - names.begin());
            auto position = std::find(out.slots.begin(), out.slots.end(), slot);
            // A name used again in one statement keeps its placeholder: ":A + :B + :a" becomes "?1
            // + ?2 + ?1" with slots 0, 1. Placeholders count from 1, slots from 0.
            if (position == out.slots.end()) position = out.slots.insert(out.slots.end(), slot);
            out.sql += driver == Driver::SQLite ? '?' : '$';
            out.sql += std::to_string(position - out.slots.begin() + 1);
            i = end;
            has_code = true;
        } else {
            out.sql += c;
            has_code = has_code || !(c == ' ' || c == '\t' || c == '\r' || c == '\n');
            ++i;
        }
    }
    return has_code;
}

// True when every line is blank or a "--" comment.
bool only_comments(std::string_view text) {
    // Works line by line and knows only "--", so a block comment counts as text here.
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text::trim(text.substr(0, eol));
        if (!line.empty() && line.substr(0, 2) != "--") return false;
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
    return true;
}

}  // namespace

// Reads the files line by line; one item is collected at a time and checked when it ends.
class SchemaParser {
public:
    // Good for one run, as the schema is moved out at the end. Upgrade steps gather in that one
    // schema, so their numbering goes on from file to file.
    Schema run(std::span<const SchemaFile> files) {
        for (const SchemaFile& file : files) {
            file_ = file.name;
            line_ = 0;
            std::string_view rest = file.text;
            while (!rest.empty()) {
                const std::size_t eol = rest.find('\n');
                std::string_view line = rest.substr(0, eol);
                rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
                // Files with CRLF line ends give the same SQL as those with LF.
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                ++line_;
                read_line(line);
            }
            // An item ends with its file, so the next file starts outside any item and its errors
            // name the right file.
            finish_item();
        }
        return std::move(schema_);
    }

private:
    struct Pending {
        SchemaItem item;
        // The line of the item's directive, reported for mistakes that show only once the item has
        // ended.
        std::size_t line = 0;
        std::string common;
        std::optional<std::string> sqlite;
        std::optional<std::string> postgresql;
        // Points into this same object, to `common` or to a dialect's text, so it must be set
        // after the object is in its final place and not be used once it is moved.
        std::string* section = nullptr;  // where the next lines go
    };

    [[noreturn]] void fail(std::size_t line, const std::string& problem) const {
        throw Error(std::string(kDataAccessError),
                    "Schema file " + std::string(file_) + " line " + std::to_string(line) + ": " +
                        problem);
    }

    void read_line(std::string_view line) {
        const std::string_view trimmed = text::trim(line);
        // Tested before anything else and without regard to quotes or block comments: a line of
        // SQL that begins with "-- @" is taken as a directive wherever it stands. "--@" without
        // the blank is an ordinary comment.
        if (trimmed.substr(0, 4) != "-- @") {
            if (pending_) {
                pending_->section->append(line);
                pending_->section->push_back('\n');
            } else if (!trimmed.empty() && trimmed.substr(0, 2) != "--") {
                fail(line_, "SQL text outside a dataset, command or script");
            }
            return;
        }
        const std::string_view directive = trimmed.substr(4);
        const std::size_t blank = directive.find_first_of(" \t");
        const std::string_view word = directive.substr(0, blank);
        const std::string_view argument =
            blank == std::string_view::npos ? std::string_view() : text::trim(directive.substr(blank));
        if (word == "dataset" || word == "command" || word == "script" || word == "upgrade") {
            // Must come before the upgrades are counted below, as it stores the step that has just
            // ended. With steps 1 and 2 stored, the next must be "3"; the numbers are compared as
            // text, so "03" is refused.
            finish_item();
            if (argument.empty()) fail(line_, "the " + std::string(word) + " has no name");
            const std::string next_step = std::to_string(schema_.upgrades_.size() + 1);
            if (word == "upgrade" && argument != next_step)
                fail(line_, "upgrade steps are numbered 1, 2, 3... in order: expected " + next_step);
            pending_.emplace(Pending{});  // clang cannot default-construct it in place here
            pending_->item.kind_ = word == "dataset"   ? ItemKind::Dataset
                                   : word == "command" ? ItemKind::Command
                                   : word == "script"  ? ItemKind::Script
                                                       : ItemKind::Upgrade;
            pending_->item.name_ = std::string(argument);
            pending_->line = line_;
            pending_->section = &pending_->common;
        } else if (word == "dialect") {
            if (!pending_) fail(line_, "@dialect outside a dataset, command or script");
            // Comments before the first section are let through and then dropped, because an item
            // with sections takes its text from them alone. Later sections skip this check, as
            // `common` no longer grows.
            if (!only_comments(pending_->common) && !pending_->sqlite && !pending_->postgresql)
                fail(line_, "text before the first @dialect of \"" + pending_->item.name_ + "\"");
            std::optional<std::string>* target = nullptr;
            if (text::iequals(argument, "sqlite")) target = &pending_->sqlite;
            if (text::iequals(argument, "postgresql")) target = &pending_->postgresql;
            if (!target) fail(line_, "unknown dialect \"" + std::string(argument) + "\"");
            if (*target) fail(line_, "a second " + std::string(argument) + " section");
            // The section exists from here on even if no line follows, which is what the check for
            // a pair of sections and the one for a second section look at.
            target->emplace();
            pending_->section = &**target;
        } else {
            fail(line_, "unknown directive \"@" + std::string(word) + "\"");
        }
    }

    void finish_item() {
        if (!pending_) return;
        Pending p = std::move(*pending_);
        pending_.reset();
        SchemaItem& item = p.item;
        // Either both sections or neither; with neither, both drivers share the common text.
        if (p.sqlite.has_value() != p.postgresql.has_value())
            fail(p.line, "\"" + item.name_ + "\" needs a section for each dialect");
        const std::string& sqlite_text = p.sqlite ? *p.sqlite : p.common;
        const std::string& postgresql_text = p.postgresql ? *p.postgresql : p.common;
        if (item.kind_ == ItemKind::Script || item.kind_ == ItemKind::Upgrade) {
            // Scripts and upgrade steps run as written, several statements at once and without
            // parameters.
            item.sqlite_.sql = text::trim(sqlite_text);
            // Neither text is checked for being empty, so a script may leave one driver's section
            // blank; complete_tables in schema_upgrade.cpp skips such a script.
            item.postgresql_.sql = text::trim(postgresql_text);
            (item.kind_ == ItemKind::Script ? schema_.scripts_ : schema_.upgrades_).push_back(std::move(item));
            return;
        }
        // SQLite's text goes first, so its markers set the order of the parameters, and names
        // found only in PostgreSQL's text follow. Each text must hold code of its own.
        if (!compile(sqlite_text, Driver::SQLite, item.parameters_, item.sqlite_) ||
            !compile(postgresql_text, Driver::PostgreSQL, item.parameters_, item.postgresql_))
            fail(p.line, "\"" + item.name_ + "\" has no SQL");
        auto& items = item.kind_ == ItemKind::Dataset ? schema_.datasets_ : schema_.commands_;
        // Copied because the item is moved away in the call below, while the name is still needed
        // as the key and for the error. Keys ignore letter case, so "Items" and "ITEMS" clash
        // within datasets or within commands, but not between the two.
        const std::string name = item.name_;
        if (!items.emplace(name, std::move(item)).second)
            fail(p.line, "a second item named \"" + name + "\"");
    }

    Schema schema_;
    std::string_view file_;
    std::size_t line_ = 0;
    std::optional<Pending> pending_;
};

Schema Schema::parse(std::span<const SchemaFile> files) {
    Schema schema = SchemaParser().run(files);
    // Needs the scripts in place, so it follows the whole run. Copies of the schema share the one
    // result.
    schema.column_sizes_ = std::make_shared<const ColumnSizes>(schema);
    return schema;
}

SchemaItem SchemaItem::from_text(ItemKind kind, std::string name, std::string_view text) {
    SchemaItem item;
    item.kind_ = kind;
    item.name_ = std::move(name);
    // The second pass finds the names already listed, so both drivers get the same slots and
    // differ only in "?" or "$".
    if (!compile(text, Driver::SQLite, item.parameters_, item.sqlite_) ||
        !compile(text, Driver::PostgreSQL, item.parameters_, item.postgresql_))
        throw Error(std::string(kDataAccessError), "The SQL text is empty");
    return item;
}

// The slots stay as they are because the frame is not compiled: a ":Name" in `before` or `after`
// would remain plain text. "SELECT 1;" framed by "SELECT * FROM (" and ") AS t" becomes "SELECT *
// FROM (SELECT 1", a line break, then ") AS t".
SchemaItem SchemaItem::framed(std::string_view before, std::string_view after) const {
    SchemaItem item = *this;
    for (Statement* statement : {&item.sqlite_, &item.postgresql_}) {
        std::string_view sql = text::trim(statement->sql);
        if (!sql.empty() && sql.back() == ';') sql.remove_suffix(1);
        // The line break ends a closing "--" comment before the frame goes on.
        statement->sql = std::string(before) + std::string(sql) + "\n" + std::string(after);
    }
    return item;
}

// The hashed items come in no set order, so sorting makes the list the same each time. The
// pointers lead into the map and last no longer than the schema. Only A to Z are folded.
std::vector<const SchemaItem*> Schema::in_name_order(const Items& items) {
    std::vector<const SchemaItem*> out;
    for (const auto& [name, item] : items) out.push_back(&item);
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    std::sort(out.begin(), out.end(), [&](const SchemaItem* a, const SchemaItem* b) {
        return std::lexicographical_compare(a->name().begin(), a->name().end(), b->name().begin(), b->name().end(),
                                            [&](char x, char y) { return lower(x) < lower(y); });
    });
    return out;
}

std::vector<const SchemaItem*> Schema::datasets() const { return in_name_order(datasets_); }
std::vector<const SchemaItem*> Schema::commands() const { return in_name_order(commands_); }

// The reference is to the schema's own item and must not outlive the schema.
const SchemaItem& Schema::dataset(std::string_view name) const {
    const auto found = datasets_.find(name);
    if (found == datasets_.end())
        throw Error(std::string(kDataAccessError),
                    "Dataset \"" + std::string(name) + "\" not found in the schema");
    return found->second;
}

const SchemaItem& Schema::command(std::string_view name) const {
    const auto found = commands_.find(name);
    if (found == commands_.end())
        throw Error(std::string(kDataAccessError),
                    "Command \"" + std::string(name) + "\" not found in the schema");
    return found->second;
}

}  // namespace zelvantas::data
