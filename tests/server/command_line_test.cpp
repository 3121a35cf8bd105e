/*
 * Checks how parse_command_line turns an argument list into six separate flags: a table holds the
 * arguments with the expected flags, and one loop parses and compares each row. For install, '-'
 * and '/' set both the start flag and register_install, while a backslash sets the start flag
 * alone.
 */
#include "server/command_line.hpp"

#include <gtest/gtest.h>

namespace zelvantas::server {
namespace {

TEST(CommandLine, SwitchesByPrefixAndLetterCase) {
    struct Case {
        std::vector<std::string> args;
        // The rows below fill these by position, and all six are bool: swapping two names here
        // would still compile and check the wrong flags.
        bool install, uninstall, standalone, register_install, register_uninstall, silent;
    };
    const Case cases[] = {
        {{}, false, false, false, false, false, false},
        {{"-install"}, true, false, false, true, false, false},
        {{"/INSTALL"}, true, false, false, true, false, false},
        {{"-InStAlL", "/silent"}, true, false, false, true, false, true},
        {{"\\install"}, true, false, false, false, false, false},  // seen by the start decision only
        {{"install"}, false, false, false, false, false, false},   // no prefix: no switch
        {{"-uninstall", "-SILENT"}, false, true, false, false, true, true},
        {{"-install", "-uninstall"}, true, true, false, true, true, false},
        {{"\\standalone"}, false, false, true, false, false, false},
        {{"/Standalone", "-unknown", "-"}, false, false, true, false, false, false},
        {{"\\silent"}, false, false, false, false, false, false},
        {{"--install"}, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse_command_line(c.args);
        // Only the first argument is shown, so the two rows that begin with "-install" fail under
        // the same label.
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(line.install, c.install) << label;
        EXPECT_EQ(line.uninstall, c.uninstall) << label;
        EXPECT_EQ(line.standalone, c.standalone) << label;
        EXPECT_EQ(line.register_install, c.register_install) << label;
        EXPECT_EQ(line.register_uninstall, c.register_uninstall) << label;
        EXPECT_EQ(line.silent, c.silent) << label;
    }
}

}  // namespace
}  // namespace zelvantas::server
