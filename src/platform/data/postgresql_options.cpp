/*
 * Builds the options text of both kinds of connection through one helper: the pinned settings
 * first, then three time limits.
 */
#include "platform/data/postgresql_options.hpp"

namespace zelvantas::data {
namespace {

// A blank inside a value is written "\ ", as the server splits the options at blanks.
constexpr const char* kPinned =
    "-c DateStyle=ISO,YMD -c search_path=public -c default_transaction_read_only=off "
    "-c default_transaction_isolation=read\\ committed -c synchronous_commit=on";

std::string setting(const char* name, std::chrono::milliseconds value) {
    // The leading blank parts it from the option before; 10 s gives " -c lock_timeout=10000", a
    // bare number the server reads as milliseconds.
    return std::string(" -c ") + name + "=" + std::to_string(value.count());
}

std::string with_limits(std::chrono::milliseconds statement, std::chrono::milliseconds lock) {
    return kPinned + setting("statement_timeout", statement) + setting("lock_timeout", lock) +
           setting("idle_in_transaction_session_timeout", statement);
}

}  // namespace

std::string own_connection_options(std::chrono::milliseconds lock_timeout) {
    // Zero turns off the statement limit and, as with_limits reuses it, the idle-transaction limit
    // too.
    return with_limits(std::chrono::milliseconds(0), lock_timeout);
}

std::string outside_statement_options(std::chrono::milliseconds time_limit) {
    return with_limits(time_limit, time_limit);
}

}  // namespace zelvantas::data
