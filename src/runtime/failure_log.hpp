#pragma once
// What the server's error log (kServerErrorLog) gets of failures whose detail callers are not
// told: the paths, addresses and full texts of failed files, database connections and calls to
// other services, and the whole text of an error reply cut for the caller.
#include <exception>
#include <string>
#include <string_view>

#include "runtime/server_environment.hpp"

namespace zelvantas::runtime {

class CallContext;

// Writes "<time stamp> -> <where> ( <kind>: <detail> )"; a detail longer than 64 KiB is cut.
// Never fails.
void log_failure(const ServerEnvironment& environment, std::string_view where, std::string_view kind,
                 std::string_view detail) noexcept;

// The text a caller is told of `failure`, which the call answers with a refusal of its own: its
// message. The error log gets its detail, or its message when it has none.
std::string caller_text(const CallContext& context, std::string_view where, const std::exception& failure);

}  // namespace zelvantas::runtime
