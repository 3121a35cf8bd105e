#pragma once
// The text logs of one server: named logs in its log folder (the working folder unless set) and
// the daily debug logs in "Tavrin" under its system folder (the home folder). Safe to use from any
// number of threads: each line is appended whole.
#include <memory>
#include <string>
#include <string_view>

#include "platform/system/ole_date.hpp"

namespace zelvantas::runtime {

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
    // The same for the operations: a log that cannot be written never fails the operation.
    void write(std::string_view name, std::string_view line, bool force = true,
               bool name_is_path = true) const noexcept;

    // The daily log of a name: <system folder>/Tavrin/<name>yyyymmdd.log, the folder created when
    // missing.
    std::string ObtenArchivoLog(std::string_view name) const;
    // The path of a log named relative to the log folder (an absolute name stays as it is).
    std::string path_of(std::string_view name) const;

    bool debug() const { return debug_; }

private:
    std::string log_folder_;
    std::string system_folder_;
    bool debug_;
    std::shared_ptr<const Clock> clock_;
};

// Appends `line` and CR LF to `file`, creating the file when missing. An input/output failure
// (folder missing, file not writable) raises.
void AgregaLineaArchivo(std::string_view file, std::string_view line);

}  // namespace zelvantas::runtime
