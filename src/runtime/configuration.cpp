/*
 * Reads and writes the keys of one section of one INI file, both fixed at construction, with each
 * access under the object's mutex.
 */
#include "runtime/configuration.hpp"

#include "platform/system/folders.hpp"
#include "platform/system/ini_file.hpp"

namespace zelvantas::runtime {

Configuration::Configuration(std::string path, std::string section)
    : path_(std::move(path)), section_(std::move(section)) {}

std::string Configuration::file_in(const std::string& home_folder) {
    return folders::join(home_folder, "Tavrin.INI");
}

std::string Configuration::LeeINI(std::string_view key, std::string_view default_value) const {
    // Held across the read and the write of the default: otherwise a value that EscribeINI stored
    // between the two would be overwritten.
    MutexLock lock(mutex_);
    if (auto value = ini::read(path_, section_, key)) return *value;
    ini::write(path_, section_, key, default_value);
    return std::string(default_value);
}

void Configuration::EscribeINI(std::string_view key, std::string_view value) const {
    MutexLock lock(mutex_);
    ini::write(path_, section_, key, value);
}

}  // namespace zelvantas::runtime
