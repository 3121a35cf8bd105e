#include "runtime/logs.hpp"

#include <fmt/format.h>

#include "platform/system/folders.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::runtime {

LogWriter::LogWriter(std::string log_folder, std::string system_folder, bool debug,
                     std::shared_ptr<const Clock> clock)
    : log_folder_(std::move(log_folder)),
      system_folder_(std::move(system_folder)),
      debug_(debug),
      clock_(std::move(clock)) {}

void LogWriter::EscribeLog(std::string_view name, std::string_view line, bool force, bool name_is_path) const {
    if (!force && !debug_) return;
    text_file::append_line(name_is_path ? path_of(name) : ObtenArchivoLog(name), line);
}

void LogWriter::write(std::string_view name, std::string_view line, bool force, bool name_is_path) const noexcept {
    try {
        EscribeLog(name, line, force, name_is_path);
    } catch (...) {
        // A log is a record of the call, not part of it: the call goes on without the line.
    }
}

std::string LogWriter::ObtenArchivoLog(std::string_view name) const {
    const std::string folder = folders::join(system_folder_, "Tavrin");
    text_file::ensure_folder(folder);
    const CivilTime today = clock_->now();
    return folders::join(folder, fmt::format("{}{:04}{:02}{:02}.log", name, today.year, today.month, today.day));
}

std::string LogWriter::path_of(std::string_view name) const {
    return log_folder_.empty() ? std::string(name) : folders::join(log_folder_, name);
}

void AgregaLineaArchivo(std::string_view file, std::string_view line) {
    text_file::append_line(std::string(file), line);
}

}  // namespace zelvantas::runtime
