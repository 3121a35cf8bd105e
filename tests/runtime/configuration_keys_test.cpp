#include "runtime/configuration_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>

#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::runtime {
namespace {

TEST(ConfigurationKeys, KeysTheServerDoesNotReadAreNamedInFileOrder) {
    testing::TempFolder home;
    const Configuration configuration(Configuration::file_in(home.path()));
    EXPECT_TRUE(unknown_keys(configuration).empty());  // no file yet
    text_file::write_atomically(configuration.path(),
                                "[Server Zelvantas]\r\nDrvier=PostgreSQL\r\npuerto=9100\r\nBA_URL=http://x\r\n"
                                "Pasword=x\r\n[Other]\r\nAnything=1\r\n");
    EXPECT_EQ(unknown_keys(configuration), (std::vector<std::string>{"Drvier", "Pasword"}));
    EXPECT_EQ(unknown_key_line(configuration, "Drvier"),
              "Unknown key Drvier in [Server Zelvantas] of " + configuration.path() + ": ignored");
}

// The keys the server knows are the keys the README documents for operators, both ways: a key
// added to one and not the other would be refused as unknown, or read without a word.
TEST(ConfigurationKeys, AreTheKeysTheReadmeDocuments) {
    const char* source = std::getenv("ZELVANTAS_TEST_SOURCE");
    if (!source) GTEST_SKIP() << "ZELVANTAS_TEST_SOURCE is not set";
    const std::string readme = text_file::read_all(std::string(source) + "/README.md");
    const auto begin = readme.find("## Configuration");
    const auto end = readme.find("\n## ", begin + 1);
    ASSERT_NE(begin, std::string::npos);
    const std::string section = readme.substr(begin, end - begin);
    // Table rows: "| `Key` | ..." or "| `TA_eUser`, `TA_ePassword`, ... | ...".
    std::set<std::string> documented;
    const std::regex row(R"(\n\| (`[A-Za-z_0-9]+`(?:, `[A-Za-z_0-9]+`)*) \|)");
    const std::regex key("`([A-Za-z_0-9]+)`");
    for (auto r = std::sregex_iterator(section.begin(), section.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string cell = (*r)[1];
        for (auto k = std::sregex_iterator(cell.begin(), cell.end(), key); k != std::sregex_iterator(); ++k)
            documented.insert((*k)[1]);
    }
    documented.erase("ZELVANTAS_HOME");  // the environment variables' table
    documented.erase("ZELVANTAS_SYSTEMD_DIR");
    std::set<std::string> known;
    for (const std::string_view k : known_keys()) known.insert(std::string(k));
    EXPECT_EQ(known, documented);
}

}  // namespace
}  // namespace zelvantas::runtime
