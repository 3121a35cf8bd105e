#include "runtime/failure_log.hpp"

#include "platform/system/error.hpp"
#include "runtime/call_context.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/server_environment.hpp"

namespace zelvantas::runtime {

namespace {

// "<time stamp> -> <what> ( <kind><cause> )", the cause cut (cut_cause).
std::string line_of(const Clock& clock, std::string_view what, std::string_view kind, std::string_view cause) {
    return log_time_stamp(clock.now()) + " -> " + std::string(what) + " ( " + std::string(kind) + cut_cause(cause) +
           " )";
}

}  // namespace

std::string cut_cause(std::string_view cause) { return cut_text(cause, kMaxLoggedCause); }

std::string error_line(const Clock& clock, std::string_view what, std::string_view cause) {
    return line_of(clock, what, "", cause);
}

std::string failure_line(const Clock& clock, std::string_view where, std::string_view kind, std::string_view detail) {
    return line_of(clock, where, std::string(kind) + ": ", detail);
}

void log_error(const LogWriter& logs, const Clock& clock, std::string_view what, std::string_view cause) noexcept {
    try {
        logs.write(kServerErrorLog, error_line(clock, what, cause));
    } catch (...) {
        // A line that cannot be made (no memory) never fails the call.
    }
}

ErrorLog error_log(std::shared_ptr<const LogWriter> logs, std::shared_ptr<const Clock> clock) {
    return [logs = std::move(logs), clock = std::move(clock)](std::string_view what, std::string_view cause) {
        log_error(*logs, *clock, what, cause);
    };
}

void log_failure(const ServerEnvironment& environment, std::string_view where, std::string_view kind,
                 std::string_view detail) noexcept {
    try {
        environment.logs->write(kServerErrorLog, failure_line(*environment.clock, where, kind, detail));
    } catch (...) {
        // A log that cannot be written never fails the call.
    }
}

void write_recovery_line(const CallContext& context, const char* log, const std::string& line) noexcept {
    try {
        context.logs().EscribeLog(log, line, true, true);
    } catch (const std::exception& e) {
        try {
            context.environment().report_unwritten(log + std::string(" (") + e.what() + "): " + line);
        } catch (...) {
            // Nowhere left to write it.
        }
    }
}

std::string caller_text(const CallContext& context, std::string_view where, const std::exception& failure) {
    const auto* error = dynamic_cast<const Error*>(&failure);
    // Both sides string_view: with a std::string on one side the result would be a temporary.
    const std::string_view detail =
        error && !error->detail().empty() ? std::string_view(error->detail()) : std::string_view(failure.what());
    log_failure(context.environment(), where, error ? error->kind() : "Exception", detail);
    return failure.what();
}

}  // namespace zelvantas::runtime
