#pragma once
// The configuration file of one server: "Tavrin.INI" in its home folder. The keys read at start
// become the server data module; the keys that the operations read at each call are read here
// too, through the server's own object, never through state shared by the process. Safe to use
// from any number of threads.
#include <string>
#include <string_view>

#include "platform/system/mutex.hpp"

namespace zelvantas::runtime {

// The section that the server reads and writes.
inline constexpr std::string_view kServerSection = "Server Zelvantas";

class Configuration {
public:
    // The file at `path`, section `section`.
    Configuration(std::string path, std::string section = std::string(kServerSection));
    // The path of "Tavrin.INI" in `home_folder`.
    static std::string file_in(const std::string& home_folder);

    // The value of `key`; a missing key is first written with `default_value`, which is then
    // returned. Reads and the writes of missing keys of one server are serialised.
    std::string LeeINI(std::string_view key, std::string_view default_value) const;
    // Writes key = value.
    void EscribeINI(std::string_view key, std::string_view value) const;

    const std::string& path() const { return path_; }
    const std::string& section() const { return section_; }

private:
    std::string path_;
    std::string section_;
    mutable Mutex mutex_;  // a key read, and written when missing, in one step
};

}  // namespace zelvantas::runtime
