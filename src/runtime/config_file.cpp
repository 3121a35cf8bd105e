/*
 * Reads and writes INI keys in a section shared by the whole process, and appends lines to log
 * files. The section sits behind a mutex and the debug switch is atomic, so threads may change
 * either while others read. Paths are worked out afresh at each call from the home folder.
 */
#include "runtime/config_file.hpp"

#include <atomic>
#include <fmt/format.h>
#include <mutex>

#include "platform/system/folders.hpp"
#include "platform/system/ini_file.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas {
namespace {

std::mutex g_section_mutex;
std::string g_section = "Tavrin";
std::atomic<bool> g_debug_log{false};

}  // namespace

std::string ArchivoINI() { return folders::join(folders::home(), "Tavrin.INI"); }

void set_ini_section(std::string section) {
    std::lock_guard lock(g_section_mutex);
    g_section = std::move(section);
}

std::string ini_section() {
    std::lock_guard lock(g_section_mutex);
    return g_section;
}

void set_debug_log(bool on) { g_debug_log.store(on); }
bool debug_log() { return g_debug_log.load(); }

std::string LeeINI(std::string_view key, std::string_view default_value) {
    const std::string path = ArchivoINI();
    // One copy of the section serves both the read and the write of the default, even if
    // set_ini_section runs between them.
    const std::string section = ini_section();
    if (auto value = ini::read(path, section, key)) return *value;
    ini::write(path, section, key, default_value);
    return std::string(default_value);
}

void EscribeINI(std::string_view key, std::string_view value) {
    ini::write(ArchivoINI(), ini_section(), key, value);
}

void EscribeLog(std::string_view name, std::string_view line, bool force, bool name_is_path) {
    // A suppressed line returns before the path is built, so it creates no log folder.
    if (!force && !debug_log()) return;
    const std::string path = name_is_path ? std::string(name) : ObtenArchivoLog(name);
    text_file::append_line(path, line);
}

std::string ObtenDirectorioSistema() { return folders::home(); }

std::string ObtenArchivoLog(std::string_view name) {
    const std::string folder = folders::join(ObtenDirectorioSistema(), "Tavrin");
    text_file::ensure_folder(folder);
    // The date is taken at each call, so a new day starts a new file; padding turns month 3, day 7
    // into 0307.
    const CivilTime today = clock().now();
    return folders::join(folder, fmt::format("{}{:04}{:02}{:02}.log", name, today.year,
                                             today.month, today.day));
}

void AgregaLineaArchivo(std::string_view file, std::string_view line) {
    text_file::append_line(std::string(file), line);
}

}  // namespace zelvantas
