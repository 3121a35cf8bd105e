#pragma once
// The generic data operations of the main service, below the service class: each takes the
// call's connection and the operation's arguments and gives its result. Formats and decisions
// are described in docs/row-stream.md and docs/generic-data-operations.md.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data/connection.hpp"

namespace zelvantas::data::generic {

// A dataset parameter of a request (DataParameter): NULL, text, a whole number, a double, a
// Boolean or a date-time.
struct DataParameter {
    std::string name;
    std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime> value;
};

enum class SortDirection { Ascending, Descending };

struct ColumnSorting {
    std::string field_name;  // empty: the dataset's own order
    SortDirection direction = SortDirection::Ascending;
};

// What a client asks of one table of GetData (TableRequestInfo). IncludeSchema has no field:
// every row stream carries its field definitions, which a reader needs.
struct TableRequestInfo {
    std::string user_filter;  // SQL text: refused unless empty
    std::int32_t max_records = -1;  // negative: every row
    std::vector<DataParameter> parameters;
    std::string where_clause;  // XML: refused unless empty
    std::vector<std::string> dynamic_select_field_names;  // empty: every field
    ColumnSorting sorting;
};

// Applies the changes of one dataset through three named commands (insert, update, delete)
// that find a row by its key only: a command parameter named "Old_<field>" takes the field's
// value as the client read it, any other parameter the field's new value.
struct BusinessProcessor {
    std::string dataset;
    std::string insert_command;
    std::string update_command;
    std::string delete_command;
    // The table the commands write: a new text of a field whose column there has a declared size
    // (VARCHAR(n)) must fit it. Empty: no such check.
    std::string table{};
};

// An XML description of the schema's datasets (parameters and fields) and commands
// (parameters): all of them for an empty filter, else those named in it, separated by commas.
std::string GetSchema(Connection& connection, std::string_view filter);
// The same description of the named datasets only, or of the named commands only.
std::string GetTableSchema(Connection& connection, std::span<const std::string> names);
std::string GetCommandSchema(Connection& connection, std::span<const std::string> names);
// The business-rule scripts of the datasets named in `names` (separated by commas): the schema
// has none, so each named dataset is listed without a script.
std::string GetDatasetScripts(Connection& connection, std::string_view names);

// One row stream holding a table per name, in order, each read as its request asks (the
// request at the same index; with none, every row and no parameters). The stream's memory goes to
// `charge` as it grows.
std::string GetData(Connection& connection, std::span<const std::string> table_names,
                    std::span<const TableRequestInfo> requests, const MemoryCharge& charge = {});

// Applies a delta in one transaction, each table through the processor of its dataset; the
// answer is the delta itself (every change applied as sent). Any failure, malformed bytes
// included, leaves the database as it was.
std::string UpdateData(Connection& connection, std::string_view delta,
                       std::span<const BusinessProcessor> processors);

// Commands cannot be run by name: always throws "Execution of commands has been disabled
// (ExecuteCommand)". ExecuteCommandEx answers the same.
[[noreturn]] void ExecuteCommand();

// The caller's SQL text, exactly one statement, run as a statement from outside the schema that
// may write, within the limits of `how` (OutsideStatement; its read_only is not looked at: no
// time limit, no write limit and nothing to charge by default): a row stream of one table (named
// "") with at most `max_records` rows (all when negative), or the number of rows the statement
// inserted, updated or deleted. The rows and the stream made of them are charged to `how.charge`
// as they grow (the stream is made straight from the rows read, with no copy in between). A non-empty dynamic where is refused. The operations' aIncludeSchema has no
// argument here, as for GetData.
std::string SQLGetData(Connection& connection, std::string_view sql, std::int32_t max_records,
                       const OutsideStatement& how = {false});
std::string SQLGetDataEx(Connection& connection, std::string_view sql, std::int32_t max_records,
                         std::string_view dynamic_where_xml, const OutsideStatement& how = {false});
std::int32_t SQLExecuteCommand(Connection& connection, std::string_view sql, const OutsideStatement& how = {false});
std::int32_t SQLExecuteCommandEx(Connection& connection, std::string_view sql, std::string_view dynamic_where_xml,
                                 const OutsideStatement& how = {false});

}  // namespace zelvantas::data::generic
