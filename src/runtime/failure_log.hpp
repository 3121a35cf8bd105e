#pragma once
// The server's log of failures whose detail callers are not told: the paths, addresses and full
// texts of failed files, database statements and calls to other services. One line each in
// "ZelvantasErrores.txt" in the log folder: "<time stamp> | <where> | <kind> | <detail>".
#include <exception>
#include <string>
#include <string_view>

#include "runtime/server_environment.hpp"

namespace zelvantas::runtime {

class CallContext;

inline constexpr std::string_view kFailureLog = "ZelvantasErrores.txt";

// Writes one line; a detail longer than 64 KiB is cut. Never fails.
void log_failure(const ServerEnvironment& environment, std::string_view where, std::string_view kind,
                 std::string_view detail) noexcept;

// The text a caller is told of `failure` (an answer's message): its own text; its detail, when
// it has one, is written to the failure log under `where` (the operation).
std::string caller_text(const CallContext& context, std::string_view where, const std::exception& failure);

}  // namespace zelvantas::runtime
