/*
 * Turns the program's arguments into the flags of a CommandLine. Each flag is a separate search
 * through all arguments, so their order does not matter and unknown ones are ignored.
 */
#include "server/command_line.hpp"

#include "platform/system/text.hpp"

namespace zelvantas::server {
namespace {

// Only one prefix character is removed and the rest must be the whole name, so "--install" does
// not match.
bool is_switch(const std::vector<std::string>& arguments, std::string_view name,
               std::string_view prefixes) {
    for (const std::string& argument : arguments)
        if (argument.size() > 1 && prefixes.find(argument[0]) != std::string_view::npos &&
            text::iequals(std::string_view(argument).substr(1), name))
            return true;
    return false;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    constexpr std::string_view kStartPrefixes = "-/\\";
    // Without the backslash here, "\install" sets install alone, while "/install" sets
    // register_install as well.
    constexpr std::string_view kRegistrationPrefixes = "-/";
    CommandLine line;
    line.install = is_switch(arguments, "install", kStartPrefixes);
    line.uninstall = is_switch(arguments, "uninstall", kStartPrefixes);
    line.standalone = is_switch(arguments, "standalone", kStartPrefixes);
    line.register_install = is_switch(arguments, "install", kRegistrationPrefixes);
    line.register_uninstall = is_switch(arguments, "uninstall", kRegistrationPrefixes);
    line.silent = is_switch(arguments, "SILENT", kRegistrationPrefixes);
    return line;
}

}  // namespace zelvantas::server
