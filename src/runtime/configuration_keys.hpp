#pragma once
// The keys of the server's section of "Tavrin.INI": those read at start and those the operations
// read when they need them. A key the server does not know (a misspelt "Drvier") would otherwise
// be ignored without a word while its default applies: the start names each one.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/configuration.hpp"

namespace zelvantas::runtime {

// Every key of the section that some part of the server reads.
std::span<const std::string_view> known_keys();

// The keys of the configuration's section that the server does not read (letter case ignored), in
// the order of the file.
std::vector<std::string> unknown_keys(const Configuration& configuration);

// What the start says of one: "Unknown key Drvier in [Server Zelvantas] of <path>: ignored".
std::string unknown_key_line(const Configuration& configuration, std::string_view key);

}  // namespace zelvantas::runtime
