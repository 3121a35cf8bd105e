// The generic data operations of the main service: the records of the request become the data
// layer's plain requests; formats and rules are in docs/generic-data-operations.md.
#include "server/services/service_zelvantas.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::server {
namespace {

namespace generic = data::generic;
namespace code = remoting::variant_code;

// Changes that clients send for the report definitions go through their three commands.
const generic::BusinessProcessor bpReporte{"dbo Reporte", "Insert_dbo Reporte", "Update_dbo Reporte",
                                           "Delete_dbo Reporte"};

// Copies the names into the plain vector that the data layer takes, in the order sent and with
// duplicates kept; an empty array gives an empty vector.
std::vector<std::string> names_of(const remoting::Nested<LibraryZelvantas::StringArray>& names) {
    return {names->begin(), names->end()};
}

// Turns a variant from the request into the value type of a dataset parameter. The type code alone
// decides which alternative is read from the variant, so code and stored value must agree:
// std::get throws std::bad_variant_access when they do not.
decltype(generic::DataParameter::value) parameter_value(const remoting::Variant& v) {
    switch (v.code) {
        // The three codes without a value all become std::monostate, so the data layer cannot tell
        // them apart.
        case code::empty: case code::null: case code::not_given:
            return std::monostate{};
        // Integers of every listed width and sign are held as std::int64_t, so one read serves
        // them all; reading a narrower type here would fail.
        case code::int8: case code::uint8: case code::int16: case code::uint16:
        case code::int32: case code::uint32: case code::int64:
            return std::get<std::int64_t>(v.value);
        // Currency is held as a whole number of ten-thousandths: 123450 becomes 12.345. The cast
        // has to come before the division, since dividing the integers first would cut that to 12.
        case code::currency:
            return static_cast<double>(std::get<std::int64_t>(v.value)) / 10'000;
        case code::single: case code::double_:
            return std::get<double>(v.value);
        // A date is held as a double, just like the floating-point codes. Wrapping it in DateTime
        // is what keeps it from reaching the dataset as a plain number.
        case code::date:
            return data::DateTime{std::get<double>(v.value)};
        case code::boolean:
            return std::get<bool>(v.value);
        case code::wide_text: case code::unicode_text: case code::ansi_text:
            return std::get<std::string>(v.value);
        // A type without a case ends the whole request: GetData converts its parameters before it
        // calls the data layer, so no table has been read by then.
        default:
            throw Error("EDAException", "A parameter value of variant type " + std::to_string(v.code) +
                                            " cannot be given to a dataset");
    }
}

// Builds the data layer's request for one table. Filter, where clause and record limit pass
// through unchanged, and a parameter that cannot be converted throws out of here, leaving no
// partial request behind.
generic::TableRequestInfo request_of(const LibraryZelvantas::TableRequestInfo& info) {
    generic::TableRequestInfo request;
    request.user_filter = info.UserFilter;
    request.max_records = info.MaxRecords;
    for (const auto& parameter : *info.Parameters)
        request.parameters.push_back({parameter->Name, parameter_value(parameter->Value)});
    request.where_clause = info.WhereClause;
    request.dynamic_select_field_names = names_of(info.DynamicSelectFieldNames);
    request.sorting.field_name = info.Sorting->FieldName;
    // Only Descending sorts downwards; whatever else the enumeration holds falls back to
    // Ascending.
    request.sorting.direction = info.Sorting->SortDirection == LibraryZelvantas::ColumnSortDirection::Descending
                                    ? generic::SortDirection::Descending
                                    : generic::SortDirection::Ascending;
    return request;
}

}  // namespace

std::string TServiceZelvantas::GetSchema(const std::string& aFilter) {
    return generic::GetSchema(context_.connection(), aFilter);
}

remoting::Nested<remoting::Binary> TServiceZelvantas::GetData(
    const remoting::Nested<LibraryZelvantas::StringArray>& aTableNameArray,
    const remoting::Nested<LibraryZelvantas::TableRequestInfoArray>& aTableRequestInfoArray) {
    std::vector<generic::TableRequestInfo> requests;
    // Conversion keeps the order sent, so a request stays at the same position as its table's
    // name. The two lists go on separately and their lengths are not compared here.
    for (const auto& info : *aTableRequestInfoArray) requests.push_back(request_of(*info));
    return generic::GetData(context_.connection(), names_of(aTableNameArray), requests);
}

remoting::Nested<remoting::Binary> TServiceZelvantas::UpdateData(const remoting::Nested<remoting::Binary>& aDelta) {
    // The span is a view of the single processor, not a copy, which works because bpReporte lives
    // at namespace scope. A second processor would need an array here in place of the address and
    // the 1.
    return generic::UpdateData(context_.connection(), *aDelta, std::span(&bpReporte, 1));
}

// Neither the command name nor the parameters are read. There is no return statement, so this
// relies on generic::ExecuteCommand not returning normally; if it ever did, a value would have to
// be returned here.
std::int32_t TServiceZelvantas::ExecuteCommand(const std::string&,
                                               const remoting::Nested<LibraryZelvantas::DataParameterArray>&) {
    generic::ExecuteCommand();
}

// Ends as ExecuteCommand does, with the output parameters left untouched.
std::int32_t TServiceZelvantas::ExecuteCommandEx(const std::string&,
                                                 const remoting::Nested<LibraryZelvantas::DataParameterArray>&,
                                                 remoting::Nested<LibraryZelvantas::DataParameterArray>&) {
    generic::ExecuteCommand();
}

std::string TServiceZelvantas::GetTableSchema(const remoting::Nested<LibraryZelvantas::StringArray>& aTableNameArray) {
    return generic::GetTableSchema(context_.connection(), names_of(aTableNameArray));
}

std::string TServiceZelvantas::GetCommandSchema(const remoting::Nested<LibraryZelvantas::StringArray>& aCommandNameArray) {
    return generic::GetCommandSchema(context_.connection(), names_of(aCommandNameArray));
}

// The unnamed flag, aIncludeSchema in the header, has no influence on the answer; the record limit
// is handed on as sent.
remoting::Nested<remoting::Binary> TServiceZelvantas::SQLGetData(const std::string& aSQLText, bool,
                                                                 std::int32_t aMaxRecords) {
    return generic::SQLGetData(context_.connection(), aSQLText, aMaxRecords);
}

// As with SQLGetData the schema flag is ignored; the dynamic where clause goes on as XML text and
// is not parsed here.
remoting::Nested<remoting::Binary> TServiceZelvantas::SQLGetDataEx(const std::string& aSQLText, bool,
                                                                   std::int32_t aMaxRecords,
                                                                   const std::string& aDynamicWhereXML) {
    return generic::SQLGetDataEx(context_.connection(), aSQLText, aMaxRecords, aDynamicWhereXML);
}

std::int32_t TServiceZelvantas::SQLExecuteCommand(const std::string& aSQLText) {
    return generic::SQLExecuteCommand(context_.connection(), aSQLText);
}

std::int32_t TServiceZelvantas::SQLExecuteCommandEx(const std::string& aSQLText, const std::string& aDynamicWhereXML) {
    return generic::SQLExecuteCommandEx(context_.connection(), aSQLText, aDynamicWhereXML);
}

std::string TServiceZelvantas::GetDatasetScripts(const std::string& DatasetNames) {
    return generic::GetDatasetScripts(context_.connection(), DatasetNames);
}

// Nothing in this system notifies data changes: both requests are accepted and do nothing.
void TServiceZelvantas::RegisterForDataChangeNotification(const std::string&) {}
void TServiceZelvantas::UnregisterForDataChangeNotification(const std::string&) {}

}  // namespace zelvantas::server
