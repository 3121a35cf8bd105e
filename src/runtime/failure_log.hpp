#pragma once
// What the server's error log (kServerErrorLog) gets of failures whose detail callers are not
// told: the paths, addresses and full texts of failed files, database connections and calls to
// other services, the whole text of an error reply cut for the caller, and the cause of every
// failure that a call, a helper or a thread of the server turns into an answer of its own.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelvantas {
class Clock;
}

namespace zelvantas::runtime {

class CallContext;
class LogWriter;
struct ServerEnvironment;

// Where a helper without a call context (a certificate or seal check, a thread of the server)
// leaves the cause of a failure that it turns into an answer of its own: one line
// "<what> ( <cause> )" of the server's error log (CallContext::error_log, error_log below).
// Empty: the cause is dropped.
using ErrorLog = std::function<void(std::string_view what, std::string_view cause)>;

// A line of the server's error log keeps at most this many bytes of its cause, so that the line's
// end stays readable within the bound of every log line (LogWriter::write).
inline constexpr std::size_t kMaxLoggedCause = 1024;
// `cause` as a line of the error log keeps it: cut_text at kMaxLoggedCause bytes.
std::string cut_cause(std::string_view cause);

// The line "<time stamp> -> <what> ( <cause> )" of the server's error log, the cause cut.
std::string error_line(const Clock& clock, std::string_view what, std::string_view cause);
// Writes error_line to the server's error log. Never fails.
void log_error(const LogWriter& logs, const Clock& clock, std::string_view what, std::string_view cause) noexcept;
// log_error on these logs and clock, for a part of the server that outlives the calls.
ErrorLog error_log(std::shared_ptr<const LogWriter> logs, std::shared_ptr<const Clock> clock);

// The line "<time stamp> -> <where> ( <kind>: <detail> )" of the server's error log, the detail cut.
std::string failure_line(const Clock& clock, std::string_view where, std::string_view kind, std::string_view detail);
// Writes failure_line (an error reply's line too, with the called operation as `where`). Never
// fails.
void log_failure(const ServerEnvironment& environment, std::string_view where, std::string_view kind,
                 std::string_view detail) noexcept;

// Appends `line` to the log file `log` (a recovery log, whose lines a person acts on). When that
// fails, the line goes to the server's own failure report (stderr, or syslog under systemd) with
// the cause, so it is never lost silently. Never fails.
void write_recovery_line(const CallContext& context, const char* log, const std::string& line) noexcept;

// The text a caller is told of `failure`, which the call answers with a refusal of its own: its
// message. The error log gets its detail, or its message when it has none.
std::string caller_text(const CallContext& context, std::string_view where, const std::exception& failure);

}  // namespace zelvantas::runtime
