// UpdateData: a client's delta applied through the business processors, all or nothing.
#include <algorithm>
#include <optional>

#include "platform/data/column_sizes.hpp"
#include "platform/data/delta.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data::generic {
namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw Error(std::string(kDataAccessError), message);
}

std::string_view kind_name(ChangeKind kind) {
    return kind == ChangeKind::Insert ? "insert" : kind == ChangeKind::Update ? "update" : "delete";
}

// Where a command parameter takes its value from: the old or the new value of a delta column.
struct Binding {
    std::string parameter;
    bool old = false;
    std::size_t column = 0;
};

const BusinessProcessor& processor_of(Connection& connection, const std::string& dataset,
                                      std::span<const BusinessProcessor> processors) {
    connection.schema().dataset(dataset);  // an unknown name gets the schema's not-found error
    const auto found = std::find_if(processors.begin(), processors.end(), [&](const BusinessProcessor& p) {
        return text::iequals(p.dataset, dataset);
    });
    if (found == processors.end()) refuse("The dataset \"" + dataset + "\" cannot be updated");
    return *found;
}

// Each delta column must be a field of the dataset, once and of the same type.
void check_columns(Connection& connection, const std::string& table, const std::vector<Column>& columns,
                   const BusinessProcessor& processor) {
    const std::vector<Column> fields = connection.dataset(processor.dataset).describe();
    for (auto column = columns.begin(); column != columns.end(); ++column) {
        const auto same_name = [&](const Column& c) { return text::iequals(c.name, column->name); };
        const auto field = std::find_if(fields.begin(), fields.end(), same_name);
        if (field == fields.end())
            refuse("The dataset \"" + table + "\" has no field \"" + column->name + "\"");
        if (field->type != column->type)
            refuse("The field \"" + column->name + "\" of \"" + table + "\" is " +
                   std::string(field_type_name(field->type)) + ", not " +
                   std::string(field_type_name(column->type)));
        if (std::find_if(columns.begin(), column, same_name) != column)
            refuse("The delta of \"" + table + "\" names the field \"" + column->name + "\" twice");
    }
}

std::vector<Binding> bindings_of(Connection& connection, const std::string& table,
                                 const std::vector<Column>& columns, ChangeKind kind,
                                 const std::string& command) {
    std::vector<Binding> bindings;
    for (const std::string& parameter : connection.schema().command(command).parameters()) {
        const std::string_view name = parameter;
        const bool old = name.size() > 4 && text::iequals(name.substr(0, 4), "Old_");
        const std::string_view field = old ? name.substr(4) : name;
        if (old && kind == ChangeKind::Insert)
            refuse("\"" + command + "\" asks for the old value of \"" + std::string(field) +
                   "\", which an insert does not have");
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const Column& c) { return text::iequals(c.name, field); });
        // Every field the command writes or looks for must be sent: a missing one would become NULL.
        if (found == columns.end())
            refuse("The delta of \"" + table + "\" lacks the field \"" + std::string(field) +
                   "\" that \"" + command + "\" needs");
        bindings.push_back({parameter, old, std::size_t(found - columns.begin())});
    }
    return bindings;
}

void bind(Command& command, const Binding& binding, const Column& column, const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return;  // a parameter not set is NULL
    const std::string& name = binding.parameter;
    switch (column.type) {
        case FieldType::Text: command.param(name, std::string_view(std::get<std::string>(value))); break;
        case FieldType::Integer:
        case FieldType::LargeInt: command.param(name, std::get<std::int64_t>(value)); break;
        case FieldType::Boolean: command.param(name, std::get<std::int64_t>(value) != 0); break;
        case FieldType::Double: command.param(name, std::get<double>(value)); break;
        case FieldType::DateTime: command.param(name, DateTime{std::get<double>(value)}); break;
        case FieldType::Blob: refuse("The binary field \"" + column.name + "\" cannot be updated");
    }
}

// The declared sizes of the delta's text fields in the processor's table (0: none), by column.
std::vector<std::size_t> text_sizes(Connection& connection, const std::vector<Column>& columns,
                                    const BusinessProcessor& processor) {
    std::vector<std::size_t> sizes(columns.size(), 0);
    if (processor.table.empty()) return sizes;
    const ColumnSizes& declared = connection.schema().column_sizes();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto found = declared.all().find(text::to_lower_ascii(processor.table + "." + columns[i].name));
        if (columns[i].type == FieldType::Text && found != declared.all().end()) sizes[i] = found->second;
    }
    return sizes;
}

// Each new text fits its column, counted in characters (a multi-byte character counts once).
void check_sizes(const std::string& table, const std::vector<Column>& columns, const std::vector<std::size_t>& sizes,
                 const Change& change, std::size_t number) {
    if (change.kind == ChangeKind::Delete) return;
    for (std::size_t i = 0; i < columns.size() && i < change.new_values.size(); ++i) {
        const auto* value = std::get_if<std::string>(&change.new_values[i]);
        if (!sizes[i] || !value) continue;
        const std::size_t characters = text::character_count(*value);
        if (characters > sizes[i])
            refuse("Change " + std::to_string(number) + " of \"" + table + "\": the field \"" + columns[i].name +
                   "\" has " + std::to_string(characters) + " characters, more than the " +
                   std::to_string(sizes[i]) + " it may have; no change was applied");
    }
}

// Applies the changes of one table, each through its kind's command; a command's parameters are
// matched to the delta's fields at its first use.
class TableUpdate {
public:
    TableUpdate(Connection& connection, const DeltaReader& delta,
                std::span<const BusinessProcessor> processors)
        : connection_(connection),
          name_(delta.name()),
          columns_(delta.columns()),
          processor_(processor_of(connection, name_, processors)) {
        check_columns(connection, name_, columns_, processor_);
        sizes_ = text_sizes(connection, columns_, processor_);
    }

    void apply(const Change& change, std::size_t number) {
        check_sizes(name_, columns_, sizes_, change, number);
        const std::string& name = command_name(change.kind);
        std::optional<std::vector<Binding>>& bindings = bindings_[int(change.kind) - 1];
        if (!bindings) bindings = bindings_of(connection_, name_, columns_, change.kind, name);
        Command command = connection_.command(name);
        for (const Binding& b : *bindings) {
            const std::vector<Value>& values = b.old ? change.old_values : change.new_values;
            bind(command, b, columns_[b.column], values[b.column]);
        }
        // The key finds one row; none means another client changed or deleted it meanwhile.
        const std::int64_t affected = command.execute();
        if (affected != 1)
            refuse("Change " + std::to_string(number) + " of \"" + name_ + "\" (" +
                   std::string(kind_name(change.kind)) + ") affected " + std::to_string(affected) +
                   " rows instead of 1; no change was applied");
    }

private:
    const std::string& command_name(ChangeKind kind) const {
        return kind == ChangeKind::Insert   ? processor_.insert_command
               : kind == ChangeKind::Update ? processor_.update_command
                                            : processor_.delete_command;
    }

    Connection& connection_;
    const std::string name_;
    const std::vector<Column> columns_;
    const BusinessProcessor& processor_;
    std::vector<std::size_t> sizes_;  // declared text sizes by column, 0: none
    std::optional<std::vector<Binding>> bindings_[3];  // by kind
};

}  // namespace

// The delta is read and applied one change at a time (a large delta is never held whole) inside
// one transaction: a failure at any point, malformed bytes included, undoes every change.
std::string UpdateData(Connection& connection, std::string_view delta,
                       std::span<const BusinessProcessor> processors) {
    DeltaReader in(delta);
    Transaction transaction(connection);
    while (in.next_table()) {
        TableUpdate table(connection, in, processors);
        Change change;
        for (std::size_t number = 1; in.next_change(change); ++number) table.apply(change, number);
    }
    transaction.commit();
    // Every change was applied as sent and the server computes no value: the answer is the delta.
    return std::string(delta);
}

}  // namespace zelvantas::data::generic
