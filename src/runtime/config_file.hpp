#pragma once
// The configuration file "Tavrin.INI" in the home folder and the server's text logs.
#include <string>
#include <string_view>

namespace zelvantas {

// The configuration file's path: home folder + "Tavrin.INI".
std::string ArchivoINI();

// The section that LeeINI and EscribeINI use: "Tavrin" until the server data module sets
// "Server Zelvantas" at start.
void set_ini_section(std::string section);
std::string ini_section();

// The debug switch (key DebugSerialLog = "Y"): lets EscribeLog write lines that are not forced.
void set_debug_log(bool on);
bool debug_log();

// The value of `key` in the current section; a missing key is first written with `default_value`,
// which is then returned.
std::string LeeINI(std::string_view key, std::string_view default_value);
// Writes key = value into the current section.
void EscribeINI(std::string_view key, std::string_view value);

// Appends `line` to a log when `force` is set or the debug switch is on. With `name_is_path` the
// name is the file's path (relative to the working folder); otherwise the line goes to the daily
// log of that name (ObtenArchivoLog).
void EscribeLog(std::string_view name, std::string_view line, bool force, bool name_is_path);

// The daily log of a name: <system folder>/Tavrin/<name>yyyymmdd.log, the folder created when
// missing. The "system folder" is the home folder.
std::string ObtenArchivoLog(std::string_view name);
std::string ObtenDirectorioSistema();

// Appends `line` and CR LF to `file`, creating the file when missing.
void AgregaLineaArchivo(std::string_view file, std::string_view line);

}  // namespace zelvantas
