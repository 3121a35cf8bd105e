#pragma once
// The generic data operations of the main service, for administrative clients: the records of the
// request become the data layer's plain requests; formats and rules are in
// docs/generic-data-operations.md.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::server::generic_data {

using runtime::CallContext;
using BinaryResult = remoting::Nested<remoting::Binary>;
using Names = LibraryZelvantas::StringArray;
using Parameters = LibraryZelvantas::DataParameterArray;

std::string GetSchema(CallContext& context, const std::string& aFilter);
BinaryResult GetData(CallContext& context, const Names& aTableNameArray,
                     const LibraryZelvantas::TableRequestInfoArray& aTableRequestInfoArray);
// Applies the delta of the report definitions, all or nothing; the answer is the delta itself.
BinaryResult UpdateData(CallContext& context, const remoting::Binary& aDelta);
// Refused: commands run only through the operations.
std::int32_t ExecuteCommand(CallContext& context, const std::string& aCommandName, const Parameters& aParameterArray);
std::int32_t ExecuteCommandEx(CallContext& context, const std::string& aCommandName,
                              const Parameters& aInputParameters,
                              remoting::Nested<Parameters>& aOutputParameters);
std::string GetTableSchema(CallContext& context, const Names& aTableNameArray);
std::string GetCommandSchema(CallContext& context, const Names& aCommandNameArray);
BinaryResult SQLGetData(CallContext& context, const std::string& aSQLText, bool aIncludeSchema,
                        std::int32_t aMaxRecords);
BinaryResult SQLGetDataEx(CallContext& context, const std::string& aSQLText, bool aIncludeSchema,
                          std::int32_t aMaxRecords, const std::string& aDynamicWhereXML);
std::int32_t SQLExecuteCommand(CallContext& context, const std::string& aSQLText);
std::int32_t SQLExecuteCommandEx(CallContext& context, const std::string& aSQLText,
                                 const std::string& aDynamicWhereXML);
std::string GetDatasetScripts(CallContext& context, const std::string& DatasetNames);
// Nothing in this system notifies data changes: both requests are accepted and do nothing.
void RegisterForDataChangeNotification(CallContext& context, const std::string& aTableName);
void UnregisterForDataChangeNotification(CallContext& context, const std::string& aTableName);

}  // namespace zelvantas::server::generic_data
