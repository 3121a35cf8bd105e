// Servers on one database must fingerprint cards under one key, BA_ClaveHuella: the first start
// keeps a check value of the key in the database, a server with the same key starts, and one with
// another key, or with none (it would draw its own), refuses to start. On both drivers.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "payments/gateway/fingerprint_secret_check.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/text_file.hpp"
#include "support/driver_cases.hpp"
#include "support/error_text.hpp"
#include "support/running_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_database.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::server {
namespace {

using data::Driver;

// HMAC-SHA-256 of the label "Zelvantas card fingerprint key check" under the tests' key: the value
// every installed database holds must not change with a new build.
constexpr const char* kTestKeyCheck = "3981f785b86eabcea91b4ae56d7800cd8c378e8f2fdfa17a010460c569bfe798";

std::vector<std::string> stored_checks(const data::Settings& settings) {
    auto pool = testing::make_test_pool(settings, data::embedded_schema());
    data::Connection connection = pool->acquire();
    data::Dataset rows = connection.dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "read", "SELECT Clave || '=' || Comprobacion AS v FROM ClaveComprobacion"));
    std::vector<std::string> out;
    for (rows.open(); !rows.eof(); rows.next()) out.push_back(rows.as_text("v"));
    return out;
}

std::string refusal(const std::string& configuration_path) {
    return "Exception: The configuration key BA_ClaveHuella of this server is not the one of the other servers of "
           "the database (its check value differs from the one in the table ClaveComprobacion): copy "
           "BA_ClaveHuella from the \"Tavrin.INI\" of a server of this database into \"" +
           configuration_path + "\", then start the server again.";
}

class SharedFingerprintKey : public ::testing::TestWithParam<Driver> {};

TEST_P(SharedFingerprintKey, TheFirstStartWritesTheCheckValueAndTheSameKeyStarts) {
    testing::RunningServer first(GetParam());
    if (!first.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    const std::vector<std::string> written{std::string("BA_ClaveHuella=") + kTestKeyCheck};
    EXPECT_EQ(stored_checks(first.database()), written);

    testing::RunningServer second(GetParam(), {.database = first.database()});
    EXPECT_GT(second.port(), 0);
    EXPECT_EQ(stored_checks(first.database()), written);
}

TEST_P(SharedFingerprintKey, AServerWithAnotherKeyOrNoneRefusesToStart) {
    testing::RunningServer first(GetParam());
    if (!first.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;

    struct Case {
        const char* name;
        std::function<void(const runtime::Configuration&)> key;
    };
    const Case cases[] = {
        {"another key",
         [](const runtime::Configuration& configuration) {
             configuration.EscribeINI("BA_ClaveHuella", std::string(64, 'f'));
         }},
        {"no key: it draws its own",
         [](const runtime::Configuration& configuration) {
             text_file::write_atomically(configuration.path(), "[Server Zelvantas]\r\n");
         }},
    };
    for (const Case& c : cases) {
        std::string configuration_path;
        testing::ServerOptions options{.database = first.database()};
        options.prepare = [&](runtime::ServerEnvironment& environment) {
            configuration_path = environment.configuration->path();
            c.key(*environment.configuration);
        };
        const std::string failure = testing::failure([&] { testing::RunningServer second(GetParam(), options); });
        EXPECT_EQ(failure, refusal(configuration_path)) << c.name;
        EXPECT_EQ(stored_checks(first.database()),
                  std::vector<std::string>{std::string("BA_ClaveHuella=") + kTestKeyCheck})
            << c.name;
    }
}

// Servers with different keys starting at once on a new database: one writes its check value and
// starts, every other is refused with the key named (none fails on the other's insert).
TEST_P(SharedFingerprintKey, OfServersStartingAtOnceOneKeyWins) {
    testing::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    auto pool = testing::make_test_pool(database.settings(), data::embedded_schema());
    pool->acquire().create_missing_tables();

    constexpr int kServers = 4;
    std::vector<std::unique_ptr<testing::TempFolder>> homes;
    std::vector<std::string> outcomes(kServers);
    std::latch ready(kServers);
    std::vector<std::thread> servers;
    for (int i = 0; i < kServers; ++i) {
        homes.push_back(std::make_unique<testing::TempFolder>());
        servers.emplace_back([&, i] {
            const runtime::Configuration configuration(runtime::Configuration::file_in(homes[i]->path()));
            configuration.EscribeINI("BA_ClaveHuella", std::string(64, char('a' + i)));
            data::Connection connection = pool->acquire();
            ready.arrive_and_wait();
            outcomes[i] = testing::failure(
                [&] { payments::gateway::check_fingerprint_secret(connection, configuration); });
        });
    }
    for (std::thread& server : servers) server.join();

    int started = 0;
    for (int i = 0; i < kServers; ++i) {
        if (outcomes[i] != "no error") {
            EXPECT_EQ(outcomes[i], refusal(runtime::Configuration::file_in(homes[i]->path())));
            continue;
        }
        ++started;
        EXPECT_EQ(stored_checks(database.settings()),
                  std::vector<std::string>{"BA_ClaveHuella=" + payments::gateway::fingerprint_secret_check(
                                                                   std::string(64, char('a' + i)))});
    }
    EXPECT_EQ(started, 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharedFingerprintKey, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::server
