/*
 * Checks how read_settings asks a configuration for the database settings: which keys it reads, in
 * what order and with which defaults, and how the answers land in Settings. A fake configuration
 * stands in for the file and logs each request, so the tests can compare the reads as well as the
 * result.
 */
#include "platform/data/settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

// A configuration file: answers the stored value, or records and answers the default.
struct FakeConfiguration {
    // The transparent std::less<> lets find take the string_view key without building a string.
    std::map<std::string, std::string, std::less<>> stored;
    std::vector<std::pair<std::string, std::string>> read;  // key and default, in reading order

    std::string operator()(std::string_view key, std::string_view default_value) {
        // Logged before the lookup, so a stored key also shows the default it was asked with.
        read.emplace_back(key, default_value);
        const auto found = stored.find(key);
        return found == stored.end() ? std::string(default_value) : found->second;
    }
};

TEST(Settings, KeysAreReadInOrderWithTheirDefaults) {
    using Reads = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::map<std::string, std::string, std::less<>> stored;
        Reads reads;
        Driver driver;
        std::string database;
    };
    // The default for Database depends on the driver, Zelvantas.db for SQLite and Zelvantas for
    // PostgreSQL, so Driver has to be read first. The stored lowercase postgresql shows that the
    // driver's case does not matter.
    const Case cases[] = {
        {{},
         {{"Driver", "SQLite"}, {"Server", "127.0.0.1"}, {"Database", "Zelvantas.db"}, {"User", "sa"},
          {"Password", ""}, {"SQLUser", "zelvantas_sql"}, {"SQLPassword", ""}},
         Driver::SQLite, "Zelvantas.db"},
        {{{"Driver", "postgresql"}},
         {{"Driver", "SQLite"}, {"Server", "127.0.0.1"}, {"Database", "Zelvantas"}, {"User", "sa"},
          {"Password", ""}, {"SQLUser", "zelvantas_sql"}, {"SQLPassword", ""}},
         Driver::PostgreSQL, "Zelvantas"},
    };
    for (const Case& c : cases) {
        FakeConfiguration config{c.stored, {}};
        // Through std::ref the calls reach this very object, so its log can be checked afterwards.
        const Settings s = read_settings(std::ref(config));
        EXPECT_EQ(config.read, c.reads);
        EXPECT_EQ(s.driver, c.driver);
        EXPECT_EQ(s.database, c.database);
    }
}

// Separators and quotes in passwords come through unchanged, and the port stays part of the server
// text.
TEST(Settings, StoredValuesAreTakenAsTheyAre) {
    FakeConfiguration config{{{"Driver", "PostgreSQL"}, {"Server", "db.local:5433"}, {"Database", "Flota"},
                              {"User", "zelvantas"}, {"Password", "a;b=c"}, {"SQLUser", "informes"},
                              {"SQLPassword", "x'y"}},
                             {}};
    const Settings s = read_settings(std::ref(config));
    EXPECT_EQ(s.sql_text_user, "informes");
    EXPECT_EQ(s.sql_text_password, "x'y");
    EXPECT_EQ(s.server, "db.local:5433");
    EXPECT_EQ(s.database, "Flota");
    EXPECT_EQ(s.user, "zelvantas");
    EXPECT_EQ(s.password, "a;b=c");
}

TEST(Settings, UnknownDriverIsAConfigurationError) {
    FakeConfiguration config{{{"Driver", "SQL Server"}}, {}};
    try {
        read_settings(std::ref(config));
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EConvertError");
        EXPECT_STREQ(e.what(), "'SQL Server' is not a valid database driver (SQLite or PostgreSQL)");
    }
    EXPECT_EQ(config.read.size(), 1u);  // nothing after the failing key is read
}

}  // namespace
}  // namespace zelvantas::data
