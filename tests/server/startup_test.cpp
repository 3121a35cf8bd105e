// The executable as a whole: first start, fail-fast start-up, the stop signals and the service
// registration switches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/configuration.hpp"
#include "server/server.hpp"
#include "support/driver_cases.hpp"
#include "support/eventually.hpp"
#include "support/own_proxy.hpp"
#include "support/server_process_probe.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"
#include "support/test_database.hpp"

namespace zelvantas::server {
namespace {

using runtime::Configuration;

using testing::eventually;
using testing::run_command;
using testing::shell_word;

class Startup : public ::testing::Test {
protected:
    // Runs the server in the home folder with `arguments` until it ends by itself.
    testing::CommandResult run(const std::string& arguments, const std::string& environment = "") {
        return run_command("cd " + shell_word(home_.path()) + " && ZELVANTAS_HOME=" + shell_word(home_.path()) +
                           " " + environment + " " + shell_word(SERVERZELVANTAS_EXE) + " " + arguments);
    }
    void write_ini(const std::string& entries) {
        text_file::write_atomically(home_.file("Tavrin.INI"), "[Server Zelvantas]\r\n" + entries);
    }
    testing::TempFolder home_;
};

// Starts the server in the foreground in `home`, its standard output into `output` (a pipe's
// reading end, for the caller to read and close).
pid_t start_server(const std::string& home, int& output) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::setenv("ZELVANTAS_HOME", home.c_str(), 1);
        ::unsetenv("INVOCATION_ID");
        if (::chdir(home.c_str()) != 0) ::_exit(99);
        ::execl(SERVERZELVANTAS_EXE, SERVERZELVANTAS_EXE, "-standalone", nullptr);
        ::_exit(98);
    }
    ::close(fds[1]);
    output = fds[0];
    return pid;
}

std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(fd);
    return text;
}

// Exit code of a process that ended by itself, else -1.
int wait_for_exit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string window_text(unsigned short port) {
    return "Server TavrinZelvantas 1.0\nVersion 1.0.0.0 [09-05-2017]\nPort " + std::to_string(port) + "\n";
}

// The permission bits of a file, -1 when it is missing.
int mode_of(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

TEST_F(Startup, FirstStartServesUntilSigterm) {
    int output = -1;
    const testing::ServerChild child = testing::start_on_free_port([&](unsigned short port) {
        // Consumption e-mails on: the e-mail connector is made without its service running. A
        // misspelt key is named, and the database the server uses. A start tried again on another
        // port is a first start too: what the one before made (the key, the database) goes.
        for (const auto& entry : std::filesystem::directory_iterator(home_.path())) std::filesystem::remove_all(entry);
        Configuration(Configuration::file_in(home_.path())).EscribeINI("Puerto", std::to_string(port));
        Configuration(Configuration::file_in(home_.path())).EscribeINI("EnviaMailConsumo", "1");
        Configuration(Configuration::file_in(home_.path())).EscribeINI("Drvier", "PostgreSQL");
        if (output >= 0) ::close(output);
        return start_server(home_.path(), output);
    });
    const pid_t pid = child.pid;
    const unsigned short port = child.port;
    ASSERT_GT(pid, 0);
    // The files that hold the configuration's keys and the data are the server account's alone.
    for (const char* file : {"Tavrin.INI", "Zelvantas.db", "Zelvantas.db-wal", "Zelvantas.db-shm"})
        EXPECT_EQ(mode_of(home_.file(file)), 0600) << file;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_for_exit(pid), 0);
    // The key not known, the database, then the window's caption, version label and the port, once.
    const std::string unknown = "Unknown key Drvier in [Server Zelvantas] of " + home_.file("Tavrin.INI") + ": ignored";
    EXPECT_EQ(read_to_end(output), unknown + "\nDatabase SQLite Zelvantas.db\n" + window_text(port));
    EXPECT_NE(text_file::read_all(home_.file("ZelvantasErrores.txt")).find(" -> Start ( " + unknown + " )\r\n"),
              std::string::npos);
    const std::string ini = text_file::read_all(home_.file("Tavrin.INI"));
    EXPECT_NE(ini.find("GasolineroID=9000\r\n"), std::string::npos);
    EXPECT_NE(ini.find("ConfiguracionGuardaImagenConsumo=1\r\n"), std::string::npos);
    EXPECT_TRUE(text_file::exists(home_.file("Cupones.DAT")));
    EXPECT_TRUE(text_file::exists(home_.file("Zelvantas.db")));
}

TEST_F(Startup, BadStartEndsWithExitCodeOneAndAClearMessage) {
    // A port this test holds: bound to port 0, so no other program can have taken it first.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listener, 1);
    socklen_t length = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    const unsigned short busy = ntohs(addr.sin_port);

    struct Case { std::string ini; std::string coupons; std::string message; };
    const Case cases[] = {
        {"GasolineroID=abc\r\n", "", home_.file("Tavrin.INI") + ", key GasolineroID: 'abc' is not a valid integer value."},
        // The database named, never its password.
        {"Driver=PostgreSQL\r\nServer=nowhere.invalid\r\nUser=zelvantas\r\nPassword=secreto\r\n", "",
         "Cannot connect to the database PostgreSQL Zelvantas at nowhere.invalid as zelvantas: "},
        {"ComisionCashBack=1,5\r\n", "", "'1,5' is not a valid floating point value."},
        {"DireccionEscucha=localhost\r\n", "",
         home_.file("Tavrin.INI") + ", key DireccionEscucha: 'localhost' is not an IP address"},
        {"Puerto=" + std::to_string(busy) + "\r\n", "", "Could not listen on port " + std::to_string(busy)},
        {"", "0123456789ACFHJKMNPQRTUXY\r\n", "List index out of bounds (1)"},
    };
    for (const auto& c : cases) {
        write_ini(c.ini);
        ::unlink(home_.file("Cupones.DAT").c_str());
        if (!c.coupons.empty()) text_file::write_atomically(home_.file("Cupones.DAT"), c.coupons);
        const auto result = run("-standalone");
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find("secreto"), std::string::npos) << result.errors;
    }
    ::close(listener);
}

TEST_F(Startup, InstallAndUninstallTheSystemdUnit) {
    testing::TempFolder units;
    const std::string env = "ZELVANTAS_SYSTEMD_DIR=" + shell_word(units.path());
    const std::string unit = units.file("ServerZelvantas.service");

    auto result = run("/INSTALL", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Service installed successfully\n");
    EXPECT_NE(text_file::read_all(unit).find(std::string("ExecStart=") + SERVERZELVANTAS_EXE), std::string::npos);
    EXPECT_FALSE(text_file::exists(home_.file("Tavrin.INI")));  // no configuration read

    result = run("-install -silent", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("failed to install"), std::string::npos);

    result = run("-uninstall -SILENT", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(text_file::exists(unit));

    // With PostgreSQL configured the unit starts after the local PostgreSQL; the file is read only.
    write_ini("Driver=postgresql\r\n");
    result = run("-install", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(text_file::read_all(unit).find("After=network.target postgresql.service\n"), std::string::npos);
    EXPECT_EQ(text_file::read_all(home_.file("Tavrin.INI")), "[Server Zelvantas]\r\nDriver=postgresql\r\n");
}

// The source tree, for the scripts an operator runs.
std::string source_file(const std::string& path) {
    const char* source = std::getenv("ZELVANTAS_TEST_SOURCE");
    return std::string(source ? source : ".") + "/" + path;
}

// A fresh database gets its catalogues, a first customer with a card, its first user and the user's
// options through the commands the README gives an operator, while the server runs; the user then
// signs in and the card is valid.
class FirstSetup : public Startup, public ::testing::WithParamInterface<data::Driver> {};

TEST_P(FirstSetup, TheReadmesCommandsLetTheFirstUserSignIn) {
    testing::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    const data::Settings& db = database.settings();
    std::string database_keys, load;
    const std::string catalogues = shell_word(source_file("scripts/catalogues-example.sql"));
    const std::string first_customer = shell_word(source_file("scripts/first-customer-example.sql"));
    if (GetParam() == data::Driver::PostgreSQL) {
        database_keys = testing::database_ini_keys(db);
        const auto colon = db.server.rfind(':');
        load = "PGPASSWORD=" + shell_word(db.password) + " psql -q -v ON_ERROR_STOP=1 -h " +
               shell_word(db.server.substr(0, colon)) + " -p " + db.server.substr(colon + 1) + " -U " +
               shell_word(db.user) + " -d " + shell_word(db.database) + " -f ";
    } else {
        load = "sqlite3 -bail " + shell_word(home_.file("Zelvantas.db")) + " < ";
    }
    // Only the port changes when a start is tried again on another: the first start's keys stay.
    write_ini(database_keys);
    int output = -1;
    const testing::ServerChild child = testing::start_on_free_port([&](unsigned short port) {
        Configuration(Configuration::file_in(home_.path())).EscribeINI("Puerto", std::to_string(port));
        if (output >= 0) ::close(output);
        return start_server(home_.path(), output);
    });
    ASSERT_GT(child.pid, 0);

    for (const std::string& script : {catalogues, first_customer}) {
        const auto loaded = run_command(load + script);
        EXPECT_EQ(loaded.status, 0) << script << ": " << loaded.errors;
    }
    const std::string add_user = shell_word(source_file("scripts/add-user")) + " --home " + shell_word(home_.path());
    const auto added = run_command(add_user + " admin 'Clave segura' 1=CONSUMOS 2=CUPONES");
    EXPECT_EQ(added.status, 0) << added.errors;
    EXPECT_NE(run_command(add_user + " ADMIN otra").status, 0);  // one user of a name

    register_service_definition();  // the records the answers carry
    try {
        remoting::ClientMessage message;
        remoting::HttpClientChannel channel(testing::loopback_channel(child.port));
        LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
        EXPECT_FALSE(proxy.Login("admin", "otra")->Valida);
        const auto login = proxy.Login("admin", "Clave segura");
        EXPECT_TRUE(login->Valida);
        std::vector<std::pair<std::int32_t, std::string>> options;
        for (const auto& opcion : *login->Accesos) options.emplace_back(opcion->OpcionID, opcion->Nombre);
        EXPECT_EQ(options, (std::vector<std::pair<std::int32_t, std::string>>{{1, "CONSUMOS"}, {2, "CUPONES"}}));
        EXPECT_EQ(proxy.GasolineroNombre(), "GASOLINERA EJEMPLO");
        const auto card = proxy.ValidaTarjetaZelvanta("0001900000000001", "1234");
        EXPECT_TRUE(card->Auth->Accepted);
        EXPECT_EQ(card->ClienteNombre, "TRANSPORTES EJEMPLO");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();  // the server is stopped all the same
    }

    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_for_exit(child.pid), 0);
    ::close(output);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FirstSetup, testing::kBothDrivers, testing::driver_case_name);

// `make run` starts the server with a new configuration that listens on this machine only, and
// leaves an existing configuration as it is. A stand-in executable shows what it was started with.
TEST(RunServer, ANewConfigurationListensOnThisMachineOnly) {
    testing::TempFolder build, home;
    ASSERT_EQ(run_command("mkdir -p " + shell_word(build.file("src/server"))).status, 0);
    const std::string stand_in = build.file("src/server/serverzelvantas");
    text_file::write_atomically(stand_in, "#!/bin/sh\nstat -c %a Tavrin.INI\ncat Tavrin.INI\necho \"$@\"\n");
    ASSERT_EQ(::chmod(stand_in.c_str(), 0755), 0);
    const std::string run_server = "ZELVANTAS_HOME=" + shell_word(home.path()) + " " +
                                   shell_word(source_file("scripts/run-server")) + " " + shell_word(build.path());

    auto result = run_command(run_server);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "600\n[Server Zelvantas]\r\nDireccionEscucha=127.0.0.1\r\n-standalone\n");

    text_file::write_atomically(home.file("Tavrin.INI"), "[Server Zelvantas]\r\nDireccionEscucha=0.0.0.0\r\n");
    result = run_command(run_server);
    EXPECT_NE(result.output.find("DireccionEscucha=0.0.0.0\r\n"), std::string::npos) << result.output;
}

// The stop signals end the server cleanly under load: calls held in the database when the
// signal arrives finish and their replies reach the clients, no new connection is taken, and the
// process ends with exit code 0. PostgreSQL shows when the calls are waiting inside the server.
class CleanStop : public Startup, public ::testing::WithParamInterface<int> {};

bool refuses_connections(unsigned short port) {
    return eventually([port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
        ::close(fd);
        return refused;
    });
}

TEST_P(CleanStop, CallsInFlightFinishAndTheProcessEndsWithZero) {
    testing::TestDatabase database(data::Driver::PostgreSQL);
    if (!database.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    const data::Settings& db = database.settings();
    // Only the port changes when a start is tried again on another: the first start's keys stay.
    write_ini(testing::database_ini_keys(db));
    int output = -1;
    const testing::ServerChild child = testing::start_on_free_port([&](unsigned short port) {
        Configuration(Configuration::file_in(home_.path())).EscribeINI("Puerto", std::to_string(port));
        if (output >= 0) ::close(output);
        return start_server(home_.path(), output);
    });
    const pid_t pid = child.pid;
    const unsigned short port = child.port;
    ASSERT_GT(pid, 0);

    const auto folio = [port] {
        remoting::ClientMessage message;
        remoting::HttpClientChannel channel({.host = "127.0.0.1", .port = port});
        return LibraryZelvantas::TServiceZelvantas_Proxy(message, channel).Folio("ConsumoID", "");
    };
    EXPECT_EQ(folio(), 1);

    // Holds the counter's row, so that the calls wait inside the server until the commit.
    const std::string sql =
        "-- @command hold\nUPDATE Folio SET Folio = Folio WHERE Campo = 'ConsumoID';\n"
        "-- @dataset waiting\nSELECT count(*) AS n FROM pg_stat_activity "
        "WHERE datname = current_database() AND wait_event_type = 'Lock';\n";
    const std::vector<data::SchemaFile> files{{"hold.sql", sql}};
    const data::Schema schema = data::Schema::parse(files);
    auto pool = data::make_pool(db, schema);
    auto holder = pool->acquire();
    data::Transaction hold(holder);
    holder.command("hold").execute();

    constexpr int kCalls = 4;
    std::vector<std::future<std::int32_t>> calls;
    for (int i = 0; i < kCalls; ++i) calls.push_back(std::async(std::launch::async, folio));
    ASSERT_TRUE(eventually([&] { return pool->acquire().dataset("waiting").open().as_integer("n") >= kCalls; }));

    ::kill(pid, GetParam());
    EXPECT_TRUE(refuses_connections(port));  // while the calls still wait
    hold.commit();
    std::vector<std::int32_t> numbers;
    for (auto& call : calls) numbers.push_back(call.get());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(wait_for_exit(pid), 0);
    EXPECT_EQ(read_to_end(output), "Database PostgreSQL " + db.database + " at " + db.server + " as " + db.user + "\n" +
                                       window_text(port));
}

INSTANTIATE_TEST_SUITE_P(Signals, CleanStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

}  // namespace
}  // namespace zelvantas::server
