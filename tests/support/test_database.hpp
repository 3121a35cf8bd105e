#pragma once
// A database of its own for one test, on either driver, so tests run in parallel:
//   SQLite: a file in a fresh temporary folder;
//   PostgreSQL: a fresh database on the cluster that ZELVANTAS_TEST_PG describes
//   ("Server=<host[:port]>;User=<user>;Password=<password>", set by scripts/with-postgres),
//   dropped afterwards. Without ZELVANTAS_TEST_PG the PostgreSQL cases are skipped.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/settings.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::testing {

// The test cluster's settings (database "postgres"), when ZELVANTAS_TEST_PG is set.
inline std::optional<data::Settings> test_cluster() {
    const char* description = std::getenv("ZELVANTAS_TEST_PG");
    if (!description || !*description) return std::nullopt;
    data::Settings s;
    s.driver = data::Driver::PostgreSQL;
    s.database = "postgres";
    std::string_view rest = description;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::size_t eq = pair.find('=');
        const std::string key(pair.substr(0, eq));
        const std::string value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (key == "Server") s.server = value;
        if (key == "User") s.user = value;
        if (key == "Password") s.password = value;
    }
    return s;
}

class TestDatabase {
public:
    explicit TestDatabase(data::Driver driver) {
        if (driver == data::Driver::SQLite) {
            folder_ = std::make_unique<TempFolder>();
            settings_.database = folder_->file("test.db");
            return;
        }
        const auto cluster = test_cluster();
        if (!cluster) return;
        static std::atomic<int> counter{0};
        std::random_device random;
        name_ = "zt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                std::to_string(random() % 1000000);
        settings_ = *cluster;
        admin("CREATE DATABASE " + name_);
        settings_.database = name_;
        // One role of reports and SQL text for the whole cluster, made by the first test that
        // prepares its database (Connection::prepare_sql_text_role).
        settings_.sql_text_user = "zelvantas_sql";
        settings_.sql_text_password = "zelvantas-sql-test";
    }
    ~TestDatabase() {
        if (name_.empty()) return;
        try {
            admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        } catch (const std::exception& e) {
            std::cerr << "dropping the test database " << name_ << ": " << e.what() << "\n";
        }
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // False for PostgreSQL when no test cluster is configured.
    bool available() const { return folder_ || !name_.empty(); }
    const data::Settings& settings() const { return settings_; }

    static constexpr const char* kSkipReason =
        "ZELVANTAS_TEST_PG is not set; scripts/with-postgres sets it (make test and make bench "
        "use it) to include the PostgreSQL cases";

private:
    // Runs one statement on the cluster's "postgres" database (the name is ours, not input).
    void admin(const std::string& sql) const {
        const std::string text = "-- @command admin\n" + sql + "\n";
        const std::vector<data::SchemaFile> files{{"admin.sql", text}};
        const data::Schema schema = data::Schema::parse(files);
        data::Settings cluster = settings_;
        cluster.database = "postgres";
        auto pool = data::make_pool(cluster, schema);
        pool->acquire().command("admin").execute();
    }

    std::unique_ptr<TempFolder> folder_;
    std::string name_;
    data::Settings settings_;
};

// The database's keys of a server's configuration file (Tavrin.INI) for these settings, the role
// of reports and SQL text with them, so that a server process signs in as the tests do.
inline std::string database_ini_keys(const data::Settings& db) {
    return "Driver=" + std::string(data::driver_name(db.driver)) + "\r\nServer=" + db.server +
           "\r\nDatabase=" + db.database + "\r\nUser=" + db.user + "\r\nPassword=" + db.password +
           "\r\nSQLUser=" + db.sql_text_user + "\r\nSQLPassword=" + db.sql_text_password + "\r\n";
}

}  // namespace zelvantas::testing
