// The configuration examples of the README, as an operator copies them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/system/text_file.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas {
namespace {

// The lines of the README's example that begins with the line `first`, up to the block's end.
std::string readme_example(const std::string& first) {
    const char* source = std::getenv("ZELVANTAS_TEST_SOURCE");
    const std::string readme = text_file::read_all(std::string(source ? source : ".") + "/README.md");
    const auto begin = readme.find("\n" + first + "\n");
    if (begin == std::string::npos) return "";
    return readme.substr(begin + 1, readme.find("\n```", begin) - begin);
}

// Without its time limits HAProxy waits without end for a server or a caller that stopped
// answering, and says so at every start. They are set before the sections that use them.
TEST(ReadmeExamples, HaproxyHasItsTimeLimits) {
    const std::string haproxy = readme_example("# HAProxy");
    ASSERT_FALSE(haproxy.empty());
    const auto defaults = haproxy.find("\ndefaults\n");
    ASSERT_NE(defaults, std::string::npos) << haproxy;
    for (const char* limit : {"timeout connect ", "timeout client ", "timeout server "}) {
        const auto at = haproxy.find(std::string("\n    ") + limit);
        EXPECT_NE(at, std::string::npos) << limit;
        EXPECT_LT(at, haproxy.find("\nfrontend ")) << limit;
    }
    if (testing::run_command("command -v haproxy").status != 0) return;  // its own check where it is installed
    testing::TempFolder folder;
    text_file::write_atomically(folder.file("haproxy.cfg"), haproxy);
    const auto check = testing::run_command("haproxy -c -f " + testing::shell_word(folder.file("haproxy.cfg")));
    EXPECT_EQ(check.status, 0) << check.output << check.errors;
}

}  // namespace
}  // namespace zelvantas
