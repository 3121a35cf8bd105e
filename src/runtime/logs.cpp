/*
 * Appends lines to log files, named by a path or by a name and the day. write() checks the debug
 * switch, cuts the line, asks the log's rate if it has one, and then hands over to EscribeLog(),
 * which picks the file and appends. Failures pass out of EscribeLog() but end inside write().
 */
#include "runtime/logs.hpp"

#include <fmt/format.h>

#include "platform/system/folders.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/log_formats.hpp"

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

std::string cut_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // The note comes on top of the prefix, so the result can be longer than `limit`.
    return text::quote_prefix(text, limit) + " [cut from " + std::to_string(text.size()) + " bytes]";
}

void LogWriter::write(std::string_view name, std::string_view line, bool force, bool name_is_path) const noexcept {
    try {
        // Tested here as well as in EscribeLog(), so that a line the switch suppresses uses up
        // none of the rate.
        if (!force && !debug_) return;
        // Cut before the rate counts it: a raw line of 5000 bytes would never fit the 4096 bytes
        // of a second, but its cut form can.
        const std::string kept = cut_text(line, kMaxLogLine);
        if (LineRate* rate = rate_of(name)) {
            const CivilTime now = clock_->now();
            const LineRate::Admission admission = rate->admit(now, kept.size());
            if (!admission.write) return;
            // This notice goes straight to EscribeLog(), so it is not charged to the second's
            // lines or bytes.
            if (admission.held_back > 0)
                EscribeLog(name,
                           log_time_stamp(now) + " -> Lines held back ( " + std::to_string(admission.held_back) +
                               " more were not logged )",
                           true, name_is_path);
        }
        EscribeLog(name, kept, true, name_is_path);
    } catch (...) {
        // A log is a record of the call, not part of it: the call goes on without the line.
    }
}

// The rates are mutable members, so the const write() can count in them; each error log has its
// own, and a flood in one leaves the other's share alone.
LineRate* LogWriter::rate_of(std::string_view name) const {
    if (name == kServerErrorLog) return &server_errors_;
    if (name == kConsumptionErrorLog) return &consumption_errors_;
    return nullptr;
}

std::string LogWriter::ObtenArchivoLog(std::string_view name) const {
    const std::string folder = folders::join(system_folder_, "Tavrin");
    text_file::ensure_folder(folder);
    // The day is read at each call, so the first line after midnight goes to a new file without
    // any switch-over step.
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
