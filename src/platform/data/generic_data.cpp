// GetData, ExecuteCommand and the four operations that run the caller's SQL text.
#include <algorithm>
#include <limits>

#include "platform/data/errors.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data::generic {
namespace {

// Gives each refusal in this file the kind EDAException, and never returns, so callers need no
// path after it.
[[noreturn]] void refuse(const std::string& message) {
    throw Error(std::string(kDataAccessError), message);
}

// Where-clause XML from the caller is in the platform's format, which is not published: it is
// refused rather than guessed at, so no condition is ever dropped silently.
void refuse_dynamic_where(std::string_view xml, std::string_view argument) {
    // Text that trims to nothing counts as no clause; anything else stops the call.
    if (!text::trim(xml).empty())
        refuse("Dynamic where clauses are not supported (" + std::string(argument) + ")");
}

// Doubles embedded quotes so that a name cannot end its own quoting: a"b becomes "a""b".
std::string quoted(std::string_view identifier) {
    std::string out = "\"";
    for (const char c : identifier) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The dataset's statement as a subquery, with the chosen fields and order. Field names come
// from the database's description of the dataset, never from the request: a requested name
// only picks one of them.
SchemaItem select_from(Connection& connection, const SchemaItem& item, const TableRequestInfo& request) {
    const std::vector<Column> fields = connection.dataset(item.name()).describe();
    const auto field = [&](std::string_view wanted) {
        // The match ignores case, and an unknown name refuses the request instead of being left
        // out.
        const auto found = std::find_if(fields.begin(), fields.end(),
                                        [&](const Column& c) { return text::iequals(c.name, wanted); });
        if (found == fields.end())
            refuse("Field \"" + std::string(wanted) + "\" not found in dataset \"" + item.name() + "\"");
        // Uses the database's spelling, not the caller's: PostgreSQL compares quoted names by
        // case, so a request for importe must give "Importe" if the field is called that.
        return quoted(found->name);
    };
    std::string columns;
    for (const std::string& name : request.dynamic_select_field_names)
        columns += (columns.empty() ? "" : ", ") + field(name);
    // The order stands outside the subquery, which still has all the dataset's fields, so it may
    // name one that was not selected: choosing A and sorting by B descending gives SELECT "A" FROM
    // (...) AS selected ORDER BY "B" DESC.
    std::string after = ") AS selected";
    if (!request.sorting.field_name.empty())
        after += " ORDER BY " + field(request.sorting.field_name) +
                 (request.sorting.direction == SortDirection::Descending ? " DESC" : " ASC");
    return item.framed("SELECT " + (columns.empty() ? std::string("*") : columns) + " FROM (\n", after);
}

// Adds to `stream` the table that one request of GetData asks for.
void add_request(Connection& connection, std::string_view name, const TableRequestInfo& request,
                 RowStreamWriter& stream) {
    // Both refusals come before this table's statement is looked up or opened.
    if (!text::trim(request.user_filter).empty())
        refuse("Filtering by SQL text has been disabled (UserFilter)");
    refuse_dynamic_where(request.where_clause, "WhereClause");
    const SchemaItem& item = connection.schema().dataset(name);
    // Without chosen fields or an order the schema's statement runs as it is, which spares the
    // describe that select_from needs.
    Dataset dataset = request.dynamic_select_field_names.empty() && request.sorting.field_name.empty()
                          ? connection.dataset(item.name())
                          : connection.dataset(select_from(connection, item, request));
    for (const DataParameter& p : request.parameters) {
        std::visit(
            [&](const auto& value) {
                // NULL arrives as monostate, which holds nothing to pass on, so param is not
                // called for that parameter.
                if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                    dataset.param(p.name, value);
            },
            p.value);
    }
    dataset.open();
    stream.add(dataset, item.name(), request.max_records);
}

}  // namespace

std::string GetData(Connection& connection, std::span<const std::string> table_names,
                    std::span<const TableRequestInfo> requests, const MemoryCharge& charge) {
    // Either no requests or one per table: 0 for 3 tables is accepted, 2 for 3 is refused before
    // anything is read.
    if (!requests.empty() && requests.size() != table_names.size())
        refuse("GetData was sent " + std::to_string(requests.size()) + " table requests for " +
               std::to_string(table_names.size()) + " tables");
    RowStreamWriter stream(table_names.size(), charge);
    // After the check above, the default request is used only when none were sent. A throw from
    // any table abandons the whole stream.
    for (std::size_t i = 0; i < table_names.size(); ++i)
        add_request(connection, table_names[i], i < requests.size() ? requests[i] : TableRequestInfo{}, stream);
    return stream.take();
}

void ExecuteCommand() { refuse("Execution of commands has been disabled (ExecuteCommand)"); }

std::string SQLGetData(Connection& connection, std::string_view sql, std::int32_t max_records,
                       const OutsideStatement& how) {
    // A copy, because how is const and read_only must be cleared whatever the caller set; the
    // other limits carry over.
    OutsideStatement text = how;
    text.read_only = false;
    Dataset dataset = connection.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql));
    dataset.open_outside(text);
    // The row limit acts here, on the stream: open_outside was not given it, so it does not
    // restrict what the statement itself does.
    return write_row_stream(dataset, "", max_records, how.charge);
}

std::string SQLGetDataEx(Connection& connection, std::string_view sql, std::int32_t max_records,
                         std::string_view dynamic_where_xml, const OutsideStatement& how) {
    // Checked before the text runs, since a statement that writes could not be taken back by a
    // later refusal here.
    refuse_dynamic_where(dynamic_where_xml, "aDynamicWhereXML");
    return SQLGetData(connection, sql, max_records, how);
}

std::int32_t SQLExecuteCommand(Connection& connection, std::string_view sql, const OutsideStatement& how) {
    Command command = connection.command(SchemaItem::from_text(ItemKind::Command, "", sql));
    const std::int64_t affected = command.execute_outside(how);
    // The count is capped to fit the 32-bit result: 3000000000 rows are reported as 2147483647,
    // where a plain cast would give a negative number.
    return std::int32_t(std::min<std::int64_t>(affected, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t SQLExecuteCommandEx(Connection& connection, std::string_view sql, std::string_view dynamic_where_xml,
                                 const OutsideStatement& how) {
    // Running an UPDATE or DELETE without the condition sent with it could change more rows than
    // the caller meant.
    refuse_dynamic_where(dynamic_where_xml, "aDynamicWhereXML");
    return SQLExecuteCommand(connection, sql, how);
}

}  // namespace zelvantas::data::generic
