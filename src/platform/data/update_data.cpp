// UpdateData: a client's delta applied through the business processors, all or nothing.
#include <algorithm>

#include "platform/data/delta.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data::generic {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw Error(std::string(kDataAccessError), message); }

std::string_view kind_name(ChangeKind kind) {
    return kind == ChangeKind::Insert ? "insert" : kind == ChangeKind::Update ? "update" : "delete";
}

// Where a command parameter takes its value from: the old or the new value of a delta column.
struct Binding {
    std::string parameter;
    bool old = false;
    std::size_t column = 0;
};

// How the changes of one table are applied: for each kind, its command and its bindings.
struct Plan {
    const TableDelta* table = nullptr;
    const BusinessProcessor* processor = nullptr;
    std::vector<Binding> bindings[3];

    const std::string& command(ChangeKind kind) const {
        return kind == ChangeKind::Insert   ? processor->insert_command
               : kind == ChangeKind::Update ? processor->update_command
                                            : processor->delete_command;
    }
};

const BusinessProcessor& processor_of(Connection& connection, const std::string& dataset,
                                      std::span<const BusinessProcessor> processors) {
    connection.schema().dataset(dataset);  // an unknown name gets the schema's not-found error
    const auto found = std::find_if(processors.begin(), processors.end(),
                                    [&](const BusinessProcessor& p) { return text::iequals(p.dataset, dataset); });
    if (found == processors.end()) refuse("The dataset \"" + dataset + "\" cannot be updated");
    return *found;
}

// Each delta column must be a field of the dataset, once and of the same type.
void check_columns(Connection& connection, const TableDelta& table, const BusinessProcessor& processor) {
    const std::vector<Column> fields = connection.dataset(processor.dataset).describe();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column& column = table.columns[i];
        const auto same_name = [&](const Column& c) { return text::iequals(c.name, column.name); };
        const auto field = std::find_if(fields.begin(), fields.end(), same_name);
        if (field == fields.end())
            refuse("The dataset \"" + table.name + "\" has no field \"" + column.name + "\"");
        if (field->type != column.type)
            refuse("The field \"" + column.name + "\" of \"" + table.name + "\" is " +
                   std::string(field_type_name(field->type)) + ", not " +
                   std::string(field_type_name(column.type)));
        if (std::find_if(table.columns.begin(), table.columns.begin() + std::ptrdiff_t(i), same_name) !=
            table.columns.begin() + std::ptrdiff_t(i))
            refuse("The delta of \"" + table.name + "\" names the field \"" + column.name + "\" twice");
    }
}

std::vector<Binding> bindings_of(Connection& connection, const TableDelta& table, ChangeKind kind,
                                 const std::string& command) {
    std::vector<Binding> bindings;
    for (const std::string& parameter : connection.schema().command(command).parameters()) {
        const bool old = parameter.size() > 4 && text::iequals(std::string_view(parameter).substr(0, 4), "Old_");
        const std::string_view field = old ? std::string_view(parameter).substr(4) : std::string_view(parameter);
        if (old && kind == ChangeKind::Insert)
            refuse("\"" + command + "\" asks for the old value of \"" + std::string(field) +
                   "\", which an insert does not have");
        const auto found = std::find_if(table.columns.begin(), table.columns.end(),
                                        [&](const Column& c) { return text::iequals(c.name, field); });
        // Every field the command writes or looks for must be sent: a missing one would become NULL.
        if (found == table.columns.end())
            refuse("The delta of \"" + table.name + "\" lacks the field \"" + std::string(field) +
                   "\" that \"" + command + "\" needs");
        bindings.push_back({parameter, old, std::size_t(found - table.columns.begin())});
    }
    return bindings;
}

Plan plan_of(Connection& connection, const TableDelta& table, std::span<const BusinessProcessor> processors) {
    Plan plan{&table, &processor_of(connection, table.name, processors), {}};
    check_columns(connection, table, *plan.processor);
    for (const ChangeKind kind : {ChangeKind::Insert, ChangeKind::Update, ChangeKind::Delete}) {
        const bool used = std::any_of(table.changes.begin(), table.changes.end(),
                                      [&](const Change& c) { return c.kind == kind; });
        if (used) plan.bindings[int(kind) - 1] = bindings_of(connection, table, kind, plan.command(kind));
    }
    return plan;
}

void bind(Command& command, const Binding& binding, const Column& column, const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return;  // a parameter not set is NULL
    switch (column.type) {
        case FieldType::Text: command.param(binding.parameter, std::string_view(std::get<std::string>(value))); break;
        case FieldType::Integer:
        case FieldType::LargeInt: command.param(binding.parameter, std::get<std::int64_t>(value)); break;
        case FieldType::Boolean: command.param(binding.parameter, std::get<std::int64_t>(value) != 0); break;
        case FieldType::Double: command.param(binding.parameter, std::get<double>(value)); break;
        case FieldType::DateTime: command.param(binding.parameter, DateTime{std::get<double>(value)}); break;
        case FieldType::Blob: refuse("The binary field \"" + column.name + "\" cannot be updated");
    }
}

void apply(Connection& connection, const Plan& plan) {
    const TableDelta& table = *plan.table;
    for (std::size_t i = 0; i < table.changes.size(); ++i) {
        const Change& change = table.changes[i];
        Command command = connection.command(plan.command(change.kind));
        for (const Binding& b : plan.bindings[int(change.kind) - 1])
            bind(command, b, table.columns[b.column], (b.old ? change.old_values : change.new_values)[b.column]);
        // The key finds one row; none means another client changed or deleted it meanwhile.
        const std::int64_t affected = command.execute();
        if (affected != 1)
            refuse("Change " + std::to_string(i + 1) + " of \"" + table.name + "\" (" +
                   std::string(kind_name(change.kind)) + ") affected " + std::to_string(affected) +
                   " rows instead of 1; no change was applied");
    }
}

}  // namespace

std::string UpdateData(Connection& connection, std::string_view delta,
                       std::span<const BusinessProcessor> processors) {
    const std::vector<TableDelta> tables = read_delta(delta);
    // Everything is checked before the first write.
    std::vector<Plan> plans;
    for (const TableDelta& table : tables) plans.push_back(plan_of(connection, table, processors));
    Transaction transaction(connection);
    for (const Plan& plan : plans) apply(connection, plan);
    transaction.commit();
    return write_delta(tables);
}

}  // namespace zelvantas::data::generic
