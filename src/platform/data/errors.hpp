#pragma once
// The error kinds of the data layer, as a remote caller sees them.
#include <string>
#include <string_view>

#include "platform/system/error.hpp"

namespace zelvantas::data {

// The database refused or failed a statement or a connection; also an unknown field or parameter.
inline constexpr std::string_view kDatabaseError = "EDatabaseError";
// The data-access layer itself: an unknown schema item, an exhausted pool.
inline constexpr std::string_view kDataAccessError = "EDAException";

// A statement lost a race with another transaction: a deadlock or a serialisation failure
// (PostgreSQL), or the database still busy with another writer past the wait (SQLite). Nothing of
// its transaction can be kept; run whole again, the work may succeed.
class ConflictError : public Error {
public:
    explicit ConflictError(const std::string& message) : Error(std::string(kDatabaseError), message) {}
};

}  // namespace zelvantas::data
