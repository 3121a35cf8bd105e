/*
 * Turns the records of a client's request into plain requests of the data layer and passes them on
 * with the call's connection; what the data layer answers goes back unchanged. Operations that
 * carry the caller's SQL text go through place_for_sql_text first, and hold the place they get
 * until their answer is made. No state is kept here between calls: what calls share is the
 * constant processor for the report definitions and the places in the environment.
 */
#include "server/generic_data/generic_data.hpp"

#include "platform/data/errors.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/system/error.hpp"
#include "schema_names.hpp"

namespace zelvantas::server::generic_data {
namespace {

namespace generic = data::generic;
namespace code = remoting::variant_code;

// Changes that clients send for the report definitions go through their three commands.
const generic::BusinessProcessor bpReporte{std::string(data::datasets::dbo_Reporte),
                                           std::string(data::commands::Insert_dbo_Reporte),
                                           std::string(data::commands::Update_dbo_Reporte),
                                           std::string(data::commands::Delete_dbo_Reporte),
                                           "Reporte"};

// The place of an operation that runs the caller's SQL text, shared with the reports, unless
// the configuration (OperacionesSQL) switched those operations off. Taken before the call's
// connection: a statement waiting for its turn holds none.
runtime::WorkPlaces::Place place_for_sql_text(runtime::CallContext& context, std::string_view operation) {
    // Tested before a place is asked for, so with the operations switched off the caller gets this
    // refusal however many places are taken.
    if (!context.settings().OperacionesSQL)
        throw Error(std::string(data::kDataAccessError),
                    "Execution of SQL text has been disabled (" + std::string(operation) + ")");
    // The place belongs to the caller of this function from here on: it stays taken for as long as
    // the caller keeps the returned object.
    return context.environment().outside_statements->take_or_refuse(
        "Too many reports and SQL statements at once, try again later");
}

// Copies the names in their order, duplicates included, so the result does not depend on the
// request's array; an empty array gives an empty vector.
std::vector<std::string> names_of(const LibraryZelvantas::StringArray& names) {
    return {names.begin(), names.end()};
}

// The variant's code chooses which alternative of its value is read, so code and value must agree:
// std::get raises std::bad_variant_access when they do not. A code without a case raises too,
// instead of reaching the dataset as a null.
decltype(generic::DataParameter::value) parameter_value(const remoting::Variant& v) {
    switch (v.code) {
        // Three different codes end in the same empty value, so from here on a null and an
        // argument that was not given cannot be told apart.
        case code::empty: case code::null: case code::not_given:
            return std::monostate{};
        // Integers of each listed width are held as 64 bits in the variant, so one read serves
        // them all.
        case code::int8: case code::uint8: case code::int16: case code::uint16:
        case code::int32: case code::uint32: case code::int64:
            return std::get<std::int64_t>(v.value);
        // Currency is held as a whole number of ten-thousandths: 123450 becomes 123450.0 / 10000 =
        // 12.345. The cast has to come before the division, since dividing the integers would give
        // 12.
        case code::currency:
            return static_cast<double>(std::get<std::int64_t>(v.value)) / 10'000;
        case code::single: case code::double_:
            return std::get<double>(v.value);
        // A date is held as a double like the floating-point codes above; wrapping it in DateTime
        // keeps it from being taken for a plain number.
        case code::date:
            return data::DateTime{std::get<double>(v.value)};
        case code::boolean:
            return std::get<bool>(v.value);
        case code::wide_text: case code::unicode_text: case code::ansi_text:
            return std::get<std::string>(v.value);
        default:
            throw Error("EDAException", "A parameter value of variant type " + std::to_string(v.code) +
                                            " cannot be given to a dataset");
    }
}

// Builds an independent copy of one table's request. The filter and the where clause are carried
// over as text, without being looked at here.
generic::TableRequestInfo request_of(const LibraryZelvantas::TableRequestInfo& info) {
    generic::TableRequestInfo request;
    request.user_filter = info.UserFilter;
    request.max_records = info.MaxRecords;
    // Parameters keep the order of the request. One whose type parameter_value does not accept
    // raises here, and the whole request is given up with it.
    for (const auto& parameter : *info.Parameters)
        request.parameters.push_back({parameter->Name, parameter_value(parameter->Value)});
    request.where_clause = info.WhereClause;
    request.dynamic_select_field_names = names_of(*info.DynamicSelectFieldNames);
    request.sorting.field_name = info.Sorting->FieldName;
    // A direction other than Descending counts as ascending.
    request.sorting.direction = info.Sorting->SortDirection == LibraryZelvantas::ColumnSortDirection::Descending
                                    ? generic::SortDirection::Descending
                                    : generic::SortDirection::Ascending;
    return request;
}

}  // namespace

std::string GetSchema(runtime::CallContext& context, const std::string& aFilter) {
    return generic::GetSchema(context.connection(), aFilter);
}

BinaryResult GetData(CallContext& context, const Names& aTableNameArray,
                     const LibraryZelvantas::TableRequestInfoArray& aTableRequestInfoArray) {
    // The requests are converted in full before the call's connection is asked for, so a parameter
    // that cannot be converted fails without one. They keep the order of the array, one for each
    // record; their number is not compared with that of the table names here.
    std::vector<generic::TableRequestInfo> requests;
    for (const auto& info : aTableRequestInfoArray) requests.push_back(request_of(*info));
    return generic::GetData(context.connection(), names_of(aTableNameArray), requests, context.memory_charge());
}

BinaryResult UpdateData(CallContext& context, const remoting::Binary& aDelta) {
    // The span holds a single processor, so the one for report definitions is all that the data
    // layer is offered for applying the delta.
    return generic::UpdateData(context.connection(), aDelta, std::span(&bpReporte, 1));
}

std::int32_t ExecuteCommand(CallContext&, const std::string&, const Parameters&) {
    // There is no return statement because this call is relied on to raise; the command name and
    // the parameters are left unnamed since they are not looked at.
    generic::ExecuteCommand();
}

std::int32_t ExecuteCommandEx(CallContext&, const std::string&, const Parameters&, remoting::Nested<Parameters>&) {
    generic::ExecuteCommand();
}

std::string GetTableSchema(CallContext& context, const Names& aTableNameArray) {
    return generic::GetTableSchema(context.connection(), names_of(aTableNameArray));
}

std::string GetCommandSchema(CallContext& context, const Names& aCommandNameArray) {
    return generic::GetCommandSchema(context.connection(), names_of(aCommandNameArray));
}

// The unnamed argument is aIncludeSchema: the answer is made the same way whether the client sends
// true or false.
remoting::Nested<remoting::Binary> SQLGetData(runtime::CallContext& context, const std::string& aSQLText, bool,
                                              std::int32_t aMaxRecords) {
    // The place needs a name although nothing reads it: a temporary would be given back at the end
    // of this line, before the statement runs. As a local it lasts until the result has been
    // built.
    const runtime::WorkPlaces::Place place = place_for_sql_text(context, "SQLGetData");
    return generic::SQLGetData(context.connection(), aSQLText, aMaxRecords,
                               context.outside_statement(false));
}

remoting::Nested<remoting::Binary> SQLGetDataEx(runtime::CallContext& context, const std::string& aSQLText, bool,
                                                std::int32_t aMaxRecords, const std::string& aDynamicWhereXML) {
    // As in SQLGetData, the place comes before the connection and outlives the statement; the
    // where XML is passed on as received.
    const runtime::WorkPlaces::Place place = place_for_sql_text(context, "SQLGetDataEx");
    return generic::SQLGetDataEx(context.connection(), aSQLText, aMaxRecords,
                                 aDynamicWhereXML, context.outside_statement(false));
}

std::int32_t SQLExecuteCommand(runtime::CallContext& context, const std::string& aSQLText) {
    // Commands draw on the same places as the SQL queries, so a burst of either can cause the
    // other to be refused.
    const runtime::WorkPlaces::Place place = place_for_sql_text(context, "SQLExecuteCommand");
    return generic::SQLExecuteCommand(context.connection(), aSQLText,
                                      context.outside_statement(false));
}

std::int32_t SQLExecuteCommandEx(runtime::CallContext& context, const std::string& aSQLText,
                                 const std::string& aDynamicWhereXML) {
    // Declared before the return so that a refusal happens before context.connection() is called.
    const runtime::WorkPlaces::Place place = place_for_sql_text(context, "SQLExecuteCommandEx");
    return generic::SQLExecuteCommandEx(context.connection(), aSQLText,
                                        aDynamicWhereXML, context.outside_statement(false));
}

std::string GetDatasetScripts(runtime::CallContext& context, const std::string& DatasetNames) {
    return generic::GetDatasetScripts(context.connection(), DatasetNames);
}

void RegisterForDataChangeNotification(runtime::CallContext&, const std::string&) {}
void UnregisterForDataChangeNotification(runtime::CallContext&, const std::string&) {}

}  // namespace zelvantas::server::generic_data
