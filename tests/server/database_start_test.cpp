// The database at start on both drivers: a database that holds two pending card authorisations
// of one card (written before the unique index existed) is named row by row, and starts once
// they are fixed; a database server not accepting connections yet is waited for.
#include "server/database_start.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
#include "support/database_test.hpp"
#include "support/server_process_probe.hpp"
#include "support/test_database.hpp"
#include "support/error_text.hpp"

namespace zelvantas::server {
namespace {

class DatabaseStart : public testing::DatabaseTest {
protected:
    void run(const std::string& sql) {
        data::Connection c = connection();
        c.command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
};

TEST_P(DatabaseStart, CardAuthorisationsHeldTwiceAreNamed) {
    // As an older database had them: without the index, card 100/1014/9000 twice, card
    // 100/1015/9000 three times; a single card row and two coupon reservations of one group.
    run("DROP INDEX Autorizacion_TarjetaPendiente");
    run("INSERT INTO Autorizacion (AutorizacionID, ClienteID, VehiculoID, GasolineroID, Tipo, Referencia) VALUES "
        "(5, 100, 1014, 9000, 1, 'A'), (9, 100, 1014, 9000, 1, 'B'), (6, 100, 1015, 9000, 1, 'C'), "
        "(7, 100, 1015, 9000, 1, 'D'), (8, 100, 1015, 9000, 1, 'E'), (10, 100, 1016, 9000, 1, 'F'), "
        "(11, 57, 12, 9000, 2, 'G'), (12, 57, 13, 9000, 2, 'H')");

    EXPECT_EQ(testing::failure([&] { prepare_database(*data::make_pool(settings(), schema()), settings()); }),
              "Exception: The table Autorizacion holds more than one pending card authorisation (Tipo 1) of one "
              "card, which the unique index Autorizacion_TarjetaPendiente does not allow:\n"
              "  ClienteID 100, VehiculoID 1014, GasolineroID 9000: AutorizacionID 5, 9\n"
              "  ClienteID 100, VehiculoID 1015, GasolineroID 9000: AutorizacionID 6, 7, 8\n"
              "Keep one row of each card (or none, when the loads were recorded or given up), delete the others, "
              "then start the server again.");

    run("DELETE FROM Autorizacion WHERE AutorizacionID IN (9, 7, 8)");
    EXPECT_NO_THROW(prepare_database(*data::make_pool(settings(), schema()), settings()));
    // The index is back: a second card row of one card is refused again.
    EXPECT_ANY_THROW(run("INSERT INTO Autorizacion (AutorizacionID, ClienteID, VehiculoID, GasolineroID, Tipo) "
                         "VALUES (13, 100, 1014, 9000, 1)"));
}

// Any other failure at start keeps the database's own message: here one coupon reserved twice.
TEST_P(DatabaseStart, OtherFailuresKeepTheirOwnMessage) {
    run("DROP INDEX Autorizacion_CuponReservado");
    run("INSERT INTO Autorizacion (AutorizacionID, ClienteID, VehiculoID, GasolineroID, Tipo, Referencia) VALUES "
        "(11, 57, 12, 9000, 2, '0005900000000012'), (12, 58, 12, 9000, 2, '0005900000000012')");
    const std::string error = testing::failure([&] { prepare_database(*data::make_pool(settings(), schema()), settings()); });
    EXPECT_NE(error, "no error");
    EXPECT_EQ(error.find("pending card authorisation"), std::string::npos) << error;
}

// A database server that does not accept connections yet (after a reboot: its socket not made
// yet, refused, still starting) is tried again, a line for each try, and the start goes on once it
// accepts them.
TEST_P(DatabaseStart, WaitsForADatabaseThatDoesNotAcceptConnectionsYet) {
    const std::string refused = "connection to server at \"127.0.0.1\", port 5432 failed: Connection refused";
    int refusals = 2;
    data::PoolOptions pool;
    pool.open = [&](const data::Settings& s) -> std::unique_ptr<data::Session> {
        if (refusals-- > 0)
            throw Error(std::string(data::kDatabaseError), "Cannot connect to the database",
                        refused + "\n\tIs the server running on that host and accepting TCP/IP connections?");
        return s.driver == data::Driver::SQLite ? data::open_sqlite(s) : data::open_postgresql(s);
    };
    std::vector<std::string> lines;
    const DatabaseStartOptions start{.report = [&](const std::string& line) { lines.push_back(line); },
                                     .wait = std::chrono::seconds(30),
                                     .between_tries = std::chrono::milliseconds(10)};
    EXPECT_NO_THROW(prepare_database(*data::make_pool(settings(), schema(), pool), settings(), start));
    const std::string line =
        "Database " + database_name(settings()) + " does not accept connections yet (" + refused + "): trying again in 0.01 s";
    EXPECT_EQ(lines, (std::vector<std::string>{line, line}));
}

// Reports and SQL text that would run with the server's own login (SQLUser the same as User) are
// said on the start's output, not only in the error log.
TEST_P(DatabaseStart, CallersSqlWithTheServersOwnRightsIsSaidOnTheOutput) {
    if (GetParam() == data::Driver::SQLite) GTEST_SKIP() << "PostgreSQL's roles";
    data::Settings shared = settings();
    shared.sql_text_user = shared.user;
    std::vector<std::string> lines;
    const DatabaseStartOptions start{.report = [&](const std::string& line) { lines.push_back(line); }};
    const std::string said = prepare_database(*data::make_pool(shared, schema()), shared, start);
    EXPECT_EQ(said, "Reports and SQL text run with the server's own rights: SQLUser names no role of their own");
    EXPECT_EQ(lines, std::vector<std::string>{said});
}

// A deployment whose login owns the database but may not make roles (no CREATEROLE), with SQLUser
// naming a role nobody made: the start says so on its output, with the database's reason.
TEST_P(DatabaseStart, ARoleTheServerCannotMakeIsSaidOnTheOutput) {
    if (GetParam() == data::Driver::SQLite) GTEST_SKIP() << "PostgreSQL's roles";
    data::Settings owner;
    std::string said;
    std::vector<std::string> lines;
    {
        testing::TestDatabase own(data::Driver::PostgreSQL);
        owner = own.settings();
        owner.user = owner.database + "_owner";
        owner.password = "owner-password";
        owner.sql_text_user = owner.database + "_sql";
        run("CREATE ROLE " + owner.user + " LOGIN PASSWORD '" + owner.password + "'");
        run("ALTER DATABASE " + owner.database + " OWNER TO " + owner.user);
        const DatabaseStartOptions start{.report = [&](const std::string& line) { lines.push_back(line); }};
        said = prepare_database(*data::make_pool(owner, schema()), owner, start);
    }  // the database goes, then its owner
    run("DROP ROLE " + owner.user);
    EXPECT_TRUE(said.starts_with("Reports and SQL text run with the server's own rights: the role \"" +
                                 owner.sql_text_user + "\" that SQLUser names cannot be made or granted its rights ("))
        << said;
    EXPECT_NE(said.find("permission denied to create role"), std::string::npos) << said;
    EXPECT_EQ(lines, std::vector<std::string>{said});
}

INSTANTIATE_TEST_SUITE_P(Drivers, DatabaseStart, testing::kBothDrivers, testing::driver_case_name);

// A database server that still refuses connections when the wait is over, or a failure that no
// wait mends, ends the start naming the database, its server and login, never the password.
TEST(DatabaseWait, GivesUpNamingTheDatabaseItTried) {
    const std::string closed = "127.0.0.1:" + std::to_string(testing::free_port());
    const struct {
        std::string server;
        std::string cause;
        bool waits;
    } cases[] = {
        {closed, "failed: Connection refused", true},
        {"nowhere.invalid", "nowhere.invalid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        data::Settings settings;
        settings.driver = data::Driver::PostgreSQL;
        settings.server = c.server;
        settings.database = "Zelvantas";
        settings.user = "zelvantas";
        settings.password = "secreto";
        std::vector<std::string> lines;
        const DatabaseStartOptions start{.report = [&](const std::string& line) { lines.push_back(line); },
                                         .wait = std::chrono::seconds(2),
                                         .between_tries = std::chrono::milliseconds(100)};
        const std::string failure =
            testing::failure([&] { prepare_database(*data::make_pool(settings, data::embedded_schema()), settings, start); });
        EXPECT_TRUE(failure.starts_with("EDatabaseError: Cannot connect to the database PostgreSQL Zelvantas at " +
                                        c.server + " as zelvantas: "))
            << failure;
        EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
        EXPECT_EQ(failure.find("secreto"), std::string::npos);
        EXPECT_EQ(!lines.empty(), c.waits);
    }
}

}  // namespace
}  // namespace zelvantas::server
