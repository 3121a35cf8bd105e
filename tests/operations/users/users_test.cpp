// Sign-in and options of the administrative clients' users over HTTP, on both databases; the
// password storage on its own.
#include "operations/users/users.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "operations/authorization/station_road.hpp"
#include "operations/users/password_storage.hpp"
#include "support/error_text.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::users {
namespace {

namespace fixture = zelvantas::fixture;
using testing::query_rows;
using Rows = std::vector<std::string>;

TEST(PasswordStorage, HashIsSaltedAndIgnoresCaseAndTrailingBlanks) {
    const std::string stored = hash_password("Secreto", 1000);
    EXPECT_TRUE(stored.starts_with("PBKDF2-SHA256$1000$"));
    EXPECT_TRUE(is_password_hash(stored));
    EXPECT_NE(hash_password("Secreto", 1000), stored);  // a new salt each time
    for (const char* same : {"Secreto", "SECRETO", "secreto  "}) EXPECT_TRUE(password_matches(stored, same)) << same;
    for (const char* other : {"Secret", "  secreto", "secreto\t", ""}) EXPECT_FALSE(password_matches(stored, other)) << other;
    // The column ignores letter case: a hash read back in lower case still matches.
    std::string lower = stored;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(password_matches(lower, "secreto"));
    // Anything else is clear text.
    EXPECT_FALSE(is_password_hash("secreto"));
    EXPECT_FALSE(is_password_hash("PBKDF2-SHA256$x$00$00"));
    EXPECT_TRUE(password_matches("secreto ", "SECRETO"));
    EXPECT_FALSE(password_matches("secreto", "secret"));
}

class Users : public testing::OperationTest {
protected:
    Rows rows(const std::string& sql) {
        auto c = context();
        return query_rows(c, sql);
    }
    std::string clave_of(std::int32_t usuario) {
        return rows("SELECT Clave FROM Usuario WHERE UsuarioID = " + std::to_string(usuario)).at(0);
    }
    static std::vector<std::pair<std::int32_t, std::string>> options(const LibraryZelvantas::TLoginInfoZ& info) {
        std::vector<std::pair<std::int32_t, std::string>> listed;
        for (const auto& opcion : *info.Accesos) listed.emplace_back(opcion->OpcionID, opcion->Nombre);
        return listed;
    }
};

TEST_P(Users, OwnAndGroupOptionsEachOnce) {
    const auto admin = proxy().Login("ADMIN", "secreto");
    EXPECT_TRUE(admin->Valida);
    EXPECT_EQ(admin->EmpleadoID, fixture::kUsuarioAdmin);
    EXPECT_EQ(admin->NombreEmpleado, "ADMINISTRADOR");
    const std::vector<std::pair<std::int32_t, std::string>> all{{1, "CONSUMOS"}, {2, "CUPONES"}, {3, "FACTURAS"}};
    EXPECT_EQ(options(*admin), all);

    // Option 1 of its own, 2 and 3 through group 10; granted both ways it is listed once.
    {
        auto c = context();
        testing::run_sql(c, "INSERT INTO Acceso (OpcionID, UsuarioID) VALUES (2, 2)");
    }
    EXPECT_EQ(options(*proxy().Login("DESPACHADOR", "bomba")), all);

    // Only group options.
    proxy().GuardaAccesos(fixture::kUsuarioTarjeta, "");
    EXPECT_EQ(options(*proxy().Login("despachador", "bomba")),
              (std::vector<std::pair<std::int32_t, std::string>>{{2, "CUPONES"}, {3, "FACTURAS"}}));
}

TEST_P(Users, WrongNameOrPasswordSignsNobodyIn) {
    const std::string stored = clave_of(fixture::kUsuarioAdmin);
    for (const auto& [usuario, clave] : std::vector<std::pair<std::string, std::string>>{
             {"ADMIN", "otra"}, {"ADMIN", ""}, {"NADIE", "secreto"}, {"ADMIN", " secreto"}}) {
        const auto info = proxy().Login(usuario, clave);
        EXPECT_FALSE(info->Valida) << usuario << "/" << clave;
        EXPECT_EQ(info->EmpleadoID, 0);
        EXPECT_EQ(info->NombreEmpleado, "");
        EXPECT_TRUE(info->Accesos->empty());
    }
    // A wrong password never replaces the stored one.
    EXPECT_EQ(clave_of(fixture::kUsuarioAdmin), stored);
}

TEST_P(Users, ClearTextIsReplacedByItsHashAtTheFirstSignIn) {
    // Written by a client after the server started.
    {
        auto c = context();
        testing::run_sql(c, "UPDATE Usuario SET Clave = 'secreto' WHERE UsuarioID = 1");
    }
    EXPECT_FALSE(proxy().Login("ADMIN", "otra")->Valida);
    EXPECT_EQ(clave_of(fixture::kUsuarioAdmin), "secreto");  // a wrong password never replaces it
    // Letter case and trailing blanks are ignored, as the database compared them.
    EXPECT_TRUE(proxy().Login("admin  ", "SECRETO  ")->Valida);
    const std::string stored = clave_of(fixture::kUsuarioAdmin);
    EXPECT_TRUE(is_password_hash(stored)) << stored;
    EXPECT_EQ(stored.find("secreto"), std::string::npos);
    for (const char* clave : {"secreto", "Secreto "}) EXPECT_TRUE(proxy().Login("ADMIN", clave)->Valida) << clave;
    EXPECT_FALSE(proxy().Login("ADMIN", "otra")->Valida);
    EXPECT_EQ(clave_of(fixture::kUsuarioAdmin), stored);  // hashed once, then left alone
}

TEST_P(Users, OfSeveralUsersOfOneNameTheLowestWithThatPasswordSignsIn) {
    {
        auto c = context();
        testing::run_sql(c, "INSERT INTO Usuario (UsuarioID, Usuario, Clave, Nombre, Activo) VALUES "
                            "(20, 'DOBLE', 'uno', 'DOBLE UNO', 0), (21, 'DOBLE', 'dos', 'DOBLE DOS', 1), "
                            "(22, 'DOBLE', 'uno', 'DOBLE TRES', 1)");
    }
    EXPECT_EQ(proxy().Login("DOBLE", "dos")->EmpleadoID, 21);
    const auto uno = proxy().Login("DOBLE", "uno");
    EXPECT_EQ(uno->EmpleadoID, 20);  // Activo is not looked at
    EXPECT_EQ(uno->NombreEmpleado, "DOBLE UNO");
}

TEST_P(Users, OptionsReplacedWholeOrNotAtAll) {
    const std::string own = "SELECT OpcionID FROM Acceso WHERE UsuarioID = 1 ORDER BY OpcionID";
    proxy().GuardaAccesos(fixture::kUsuarioAdmin, " 3\r\n\r\n001\n  \r2\r\n");
    EXPECT_EQ(rows(own), (Rows{"1", "2", "3"}));
    proxy().GuardaAccesos(fixture::kUsuarioAdmin, "2");
    EXPECT_EQ(rows(own), Rows{"2"});

    // A line that is no number fails the call before anything changes.
    for (const char* lista : {"1\nX\n3", "1\n2.5", "99999999999"}) {
        EXPECT_THROW(proxy().GuardaAccesos(fixture::kUsuarioAdmin, lista), Error) << lista;
        EXPECT_EQ(rows(own), Rows{"2"}) << lista;
    }
    // Group options are not touched.
    EXPECT_EQ(rows("SELECT GrupoID, OpcionID FROM GrupoAcceso ORDER BY 1, 2"), (Rows{"10|2", "10|3"}));
}

TEST_P(Users, ClearTextLeftByAnOlderServerIsHashedAtStart) {
    auto c = context();
    testing::run_sql(c, "UPDATE Usuario SET Clave = 'secreto ' WHERE UsuarioID = 1");
    testing::run_sql(c, "UPDATE Usuario SET Clave = NULL WHERE UsuarioID = 3");
    const std::string hashed = clave_of(fixture::kUsuarioTarjeta);
    EXPECT_EQ(hash_clear_text_passwords(c.connection()), 1u);
    const std::string stored = clave_of(fixture::kUsuarioAdmin);
    EXPECT_TRUE(is_password_hash(stored)) << stored;
    EXPECT_EQ(clave_of(fixture::kUsuarioTarjeta), hashed);  // a hash is left alone
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Usuario WHERE Clave IS NULL"), Rows{"1"});
    EXPECT_TRUE(proxy().Login("ADMIN", "SECRETO")->Valida);
    EXPECT_EQ(hash_clear_text_passwords(c.connection()), 0u);
}

// Sign-ins whose hashing waits for a place: the test holds the only one.
class SignInLine : public Users {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions o = testing::OperationTest::options();
        o.prepare = [](runtime::ServerEnvironment& environment) {
            environment.password_checks = std::make_shared<runtime::WorkPlaces>(1, kLine, std::chrono::seconds(60));
        };
        return o;
    }
    runtime::WorkPlaces& places() const { return *server().environment().password_checks; }
    // Bounded: each waiting sign-in shows in the line long before this gives up.
    bool line_reaches(int waiting) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (places().waiting() != waiting) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    static constexpr int kLine = 10;
};

TEST_P(SignInLine, WaitingSignInsHoldNoConnectionAndTheLineIsBounded) {
    std::optional<runtime::WorkPlaces::Place> held = places().take();
    ASSERT_TRUE(*held);
    // As many sign-ins waiting as the pool has connections (a wrong password, an unknown name: both
    // are hashed), and still a call that needs the database is served.
    std::vector<std::thread> waiting;
    std::vector<int> valid(kLine, -1);
    for (int i = 0; i < kLine; ++i) {
        waiting.emplace_back([&, i] {
            testing::OwnProxy client(server().port());
            const char* usuario = i == 0 ? "ADMIN" : i % 2 ? "ADMIN" : "NADIE";
            const char* clave = i == 0 ? "secreto" : "otra";
            valid[std::size_t(i)] = client.proxy.Login(usuario, clave)->Valida;
        });
    }
    ASSERT_TRUE(line_reaches(kLine));
    EXPECT_GT(proxy().Folio("ConsumoID", ""), 0);
    // The line is full: one more is refused at once.
    testing::OwnProxy extra(server().port());
    EXPECT_THAT(testing::failure([&] { extra.proxy.Login("ADMIN", "secreto"); }),
                ::testing::HasSubstr("Too many sign-ins at once, try again later"));
    held.reset();
    for (auto& thread : waiting) thread.join();
    EXPECT_EQ(valid[0], 1);
    for (int i = 1; i < kLine; ++i) EXPECT_EQ(valid[std::size_t(i)], 0) << i;
}

// The line shared by client address: floods from other addresses leave a user their turn.
class SignInShare : public SignInLine {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions o = testing::OperationTest::options();
        o.prepare = [](runtime::ServerEnvironment& environment) {
            environment.password_checks = std::make_shared<runtime::WorkPlaces>(
                1, kLine, std::chrono::seconds(60), runtime::WorkPlaces::Line::shared_by_key);
        };
        return o;
    }
};

TEST_P(SignInShare, TwoAddressesFillingTheLineLeaveAThirdItsTurn) {
    std::optional<runtime::WorkPlaces::Place> held = places().take("127.0.0.9");
    ASSERT_TRUE(*held);
    // Two flooding addresses keep the line full (each sign-in hashes and gives its place back).
    std::atomic<int> flood_refused{0};
    std::vector<std::jthread> flood;
    for (int i = 0; i < kLine; ++i) {
        flood.emplace_back([&, i] {
            if (!places().take(i % 2 ? "127.0.0.2" : "127.0.0.3")) ++flood_refused;
        });
        ASSERT_TRUE(line_reaches(i + 1));
    }
    // The user's sign-in (from this test, at 127.0.0.1) takes the place of a flooding one in line.
    std::optional<bool> valid;
    std::jthread user([&] {
        testing::OwnProxy client(server().port());
        valid = client.proxy.Login("ADMIN", "secreto")->Valida;
    });
    ASSERT_TRUE(testing::eventually([&] { return flood_refused == 1; }));
    EXPECT_EQ(places().waiting(), kLine);
    held.reset();
    user.join();
    EXPECT_EQ(valid, true);
    flood.clear();
    EXPECT_EQ(flood_refused, 1);
}

// 64 flooding addresses each ask ten times a second, keeping the line full; a user at a quiet
// address signs in ten times, every half second, and is let in at least nine times.
TEST_P(SignInShare, AQuietUserSignsInBesideSixtyFourFloodingAddresses) {
    std::atomic<bool> flooding{true};
    std::vector<std::jthread> flood;
    for (int i = 0; i < 64; ++i)
        flood.emplace_back([&, address = "127.0.1." + std::to_string(i)] {
            while (flooding) {
                if (auto place = places().take(address)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    ASSERT_TRUE(line_reaches(kLine));
    int signed_in = 0;
    std::string refusal;
    testing::OwnProxy client(server().port());
    for (int i = 0; i < 10; ++i) {
        const std::string failure = testing::failure([&] { signed_in += client.proxy.Login("ADMIN", "secreto")->Valida; });
        if (failure != "no error") refusal = failure;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    flooding = false;
    EXPECT_GE(signed_in, 9) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Drivers, SignInShare, testing::kBothDrivers, testing::driver_case_name);
INSTANTIATE_TEST_SUITE_P(Drivers, SignInLine, testing::kBothDrivers, testing::driver_case_name);
INSTANTIATE_TEST_SUITE_P(Drivers, Users, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::users
