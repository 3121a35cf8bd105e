#pragma once
// The text logs of one server: named logs in its log folder (the working folder unless set) and
// the daily debug logs in "Tavrin" under its system folder (the home folder). Safe to use from any
// number of threads: each line is appended whole.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system/ole_date.hpp"
#include "runtime/line_rate.hpp"

namespace zelvantas::runtime {

// The server's error log, in the log folder: a line for every failure that a call swallows or
// turns into a refusal without a log of its own, so that an operator can learn its cause.
inline constexpr const char* kServerErrorLog = "ZelvantasErrores.txt";
// The error log of the consumptions recorded: a line for each consumption, or step of one, that
// failed.
inline constexpr const char* kConsumptionErrorLog = "ZelvantasErrorGuardaConsumo.txt";

// A line that write() appends keeps at most this many bytes: a caller's text in a line (a
// reference, a whole SQL text, a peer's reply) must not make a log grow by its size.
inline constexpr std::size_t kMaxLogLine = 2048;
// Each error log (kServerErrorLog, kConsumptionErrorLog) takes at most this many lines and bytes a
// second of the clock through write(), so that a flood of failing calls cannot fill the disk.
inline constexpr int kErrorLinesPerSecond = 10;
inline constexpr std::size_t kErrorBytesPerSecond = 4096;

// `text` whole up to `limit` bytes; longer, its first `limit` bytes (never half a UTF-8
// character) followed by "... [cut from <n> bytes]", n being the length of the whole text.
std::string cut_text(std::string_view text, std::size_t limit);

class LogWriter {
public:
    // `log_folder` holds the logs named by a relative path ("" is the working folder);
    // `system_folder` holds the "Tavrin" folder of the daily logs. `debug` is the debug switch
    // (DebugSerialLog = "Y"), which lets EscribeLog write lines that are not forced.
    LogWriter(std::string log_folder, std::string system_folder, bool debug,
              std::shared_ptr<const Clock> clock);

    // Appends `line` to a log when `force` is set or the debug switch is on. With `name_is_path`
    // the name is the file's path (relative to the log folder); otherwise the line goes to the
    // daily log of that name. An input/output failure raises.
    void EscribeLog(std::string_view name, std::string_view line, bool force, bool name_is_path) const;
    // The same for the operations, every line cut at kMaxLogLine (cut_text); a line of an error log
    // only while that log's rate takes it, and before the first line written after some were held
    // back, "<time stamp> -> Lines held back ( <n> more were not logged )". A log that cannot be
    // written never fails the operation.
    void write(std::string_view name, std::string_view line, bool force = true,
               bool name_is_path = true) const noexcept;

    // The daily log of a name: <system folder>/Tavrin/<name>yyyymmdd.log, the folder created when
    // missing.
    std::string ObtenArchivoLog(std::string_view name) const;
    // The path of a log named relative to the log folder (an absolute name stays as it is).
    std::string path_of(std::string_view name) const;

    bool debug() const { return debug_; }

private:
    // The rate of the error log `name`; null for the other logs.
    LineRate* rate_of(std::string_view name) const;

    std::string log_folder_;
    std::string system_folder_;
    bool debug_;
    std::shared_ptr<const Clock> clock_;
    mutable LineRate server_errors_{kErrorLinesPerSecond, kErrorBytesPerSecond};
    mutable LineRate consumption_errors_{kErrorLinesPerSecond, kErrorBytesPerSecond};
};

// Appends `line` and CR LF to `file`, creating the file when missing. An input/output failure
// (folder missing, file not writable) raises.
void AgregaLineaArchivo(std::string_view file, std::string_view line);

}  // namespace zelvantas::runtime
