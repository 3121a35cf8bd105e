#pragma once
// The error kinds of the data layer, as a remote caller sees them.
#include <string_view>

namespace zelvantas::data {

// The database refused or failed a statement or a connection; also an unknown field or parameter.
inline constexpr std::string_view kDatabaseError = "EDatabaseError";
// The data-access layer itself: an unknown schema item, an exhausted pool.
inline constexpr std::string_view kDataAccessError = "EDAException";

}  // namespace zelvantas::data
