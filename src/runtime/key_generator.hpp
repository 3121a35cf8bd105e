#pragma once
// Folio: the key generator. It hands out consecutive numbers from the named counters of the table
// Folio (Campo, Serie, Folio), the keys of the rows the operations create.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/connection.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::runtime {

// The number drawn from the counter (Campo, Serie) on the call's connection: a counter that does
// not exist yet is created and gives 1; an existing one gives its stored number and keeps that
// number plus one. Drawing and incrementing are one statement, so parallel callers never get the
// same number and a new counter comes into being once. Outside a transaction the number is used
// at once, whatever the caller does afterwards. A database failure raises, with nothing drawn; so
// does a Campo of more than 50 characters or a Serie of more than 5, the sizes of the table's key
// (Error "EArgumentException").
std::int32_t Folio(data::Connection& connection, std::string_view Campo, std::string_view Serie);
// The same on the call's connection (the remote operation Folio).
std::int32_t Folio(CallContext& context, const std::string& Campo, const std::string& Serie);

}  // namespace zelvantas::runtime
