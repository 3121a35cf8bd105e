/*
 * Runs the server inside the fuzzer's process and rewinds it between inputs. The constructor does
 * the slow work once: it seeds a SQLite file and keeps its bytes, writes a configuration that
 * points the siblings at a refusing port, and lists what the home folder holds. restore() uses
 * those bytes and that list to undo an input's writes, then builds the pool, the factories and the
 * dispatcher anew. dispatch() goes through that dispatcher, so restore() must run before the first
 * call.
 */
#include "in_process_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "LibraryZelvantas_definition.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/remoting/message_dispatcher.hpp"
#include "runtime/server_environment.hpp"
#include "server/server.hpp"
#include "support/fixed_clock.hpp"
#include "support/fleet_fixture.hpp"
#include "support/temp_folder.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::fuzzing {

namespace fs = std::filesystem;

namespace {

// A loopback port bound but never listening: a connection to it is refused at once, and no other
// process can take the port while the fuzzer runs.
class RefusingPort {
public:
    // The address keeps port 0, which makes the kernel choose a free port; getsockname then reads
    // back which one it chose.
    RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback port for the sibling services");
        port_ = ntohs(address.sin_port);
    }
    // The descriptor stays open for the object's whole life, since closing it would give the port
    // up.
    ~RefusingPort() { ::close(socket_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    unsigned short port() const { return port_; }

private:
    int socket_;
    unsigned short port_ = 0;
};

// Memory-backed when the machine has /dev/shm: each key drawn is a committed transaction, and a
// call that draws thousands (a large coupon batch) would spend its time waiting for the disk.
fs::path database_parent() {
    // With an error code passed, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Members are destroyed in reverse order: the dispatcher goes before the factories it was built
// from, then the pool, and the two folders outlast them all.
struct InProcessServer::Parts {
    explicit Parts(const fs::path& database_parent) : database_folder(database_parent) {}

    testing::TempFolder home;
    testing::TempFolder database_folder;
    RefusingPort refusing;
    data::Settings database;
    std::string seeded_database;        // the bytes of the seeded database file
    std::set<fs::path> home_files;      // what the home folder held after start
    std::shared_ptr<const runtime::ServerEnvironment> environment;
    ServiceCatalogue catalogue;
    FixtureValues fixture;
    // Made again for each input, on the restored database.
    std::shared_ptr<data::Pool> pool;
    std::unique_ptr<remoting::ClassFactoryRegistry> factories;
    std::unique_ptr<remoting::MessageDispatcher> dispatcher;
};

InProcessServer::InProcessServer() : parts_(std::make_unique<Parts>(database_parent())) {
    Parts& p = *parts_;
    server::register_service_definition();
    p.catalogue = read_service_catalogue(LibraryZelvantas::definition_text());
    p.fixture = read_fixture_values(testing::fleet_fixture_sql());

    p.database.database = p.database_folder.file("fuzz.db");
    testing::load_fleet_fixture(p.database);  // the last connection closed: no write-ahead log left
    // Rows still in a write-ahead log would be missing from the main file, and so from the bytes
    // kept below.
    if (fs::exists(p.database.database + "-wal")) throw std::runtime_error("the seeded database kept its log");
    p.seeded_database = read_file(p.database.database);

    const std::string sibling = "http://127.0.0.1:" + std::to_string(p.refusing.port());
    const runtime::Configuration configuration(runtime::Configuration::file_in(p.home.path()));
    // The settings have to be written before DataModuleCreate is given the configuration.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::string>>{{"BancoPuente", sibling},
                                     {"BancoServidor", "127.0.0.1"},
                                     {"BancoTimeout", "2"},
                                     {"BA_URL", sibling},
                                     {"BA_Timeout", "2"},
                                     {"TA_URL", sibling},
                                     {"TA_Timeout", "2"},
                                     {"NodoServidor", "127.0.0.1"}})
        configuration.EscribeINI(key, value);
    runtime::TServerDataModule module = runtime::DataModuleCreate(configuration, p.home.path());
    // Replaces whatever database the configuration led to with the seeded one.
    module.Database = p.database;
    auto environment =
        std::make_shared<runtime::ServerEnvironment>(runtime::make_environment(std::move(module), p.home.path()));
    environment->clock = std::make_shared<const testing::FixedClock>(
        CivilTime{fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia, fixture::kHoyHora, fixture::kHoyMinuto});
    // Comes after the clock is set, because the log writer is handed that clock.
    environment->logs = std::make_shared<const runtime::LogWriter>(p.home.path(), p.home.path(),
                                                                   environment->module.DebugSerialLog, environment->clock);
    environment->working_folder = p.home.path();
    const auto poll_clock = std::make_shared<testing::TestPollClock>(std::chrono::milliseconds{0});
    // The loop goes over pointers so that it changes the environment's own endpoints and not
    // copies of them.
    for (runtime::SiblingEndpoint* endpoint :
         {&environment->siblings.traxo, &environment->siblings.mail, &environment->siblings.node}) {
        endpoint->host = "127.0.0.1";
        endpoint->port = p.refusing.port();
        endpoint->poll_clock = poll_clock;
    }
    p.environment = environment;
    // Taken last, so that the configuration file and whatever else start-up wrote count as part of
    // the home folder and survive restore().
    for (const auto& entry : fs::recursive_directory_iterator(p.home.path())) p.home_files.insert(entry.path());
}

// Defined here because unique_ptr needs the complete Parts to destroy it; the header only declares
// the type.
InProcessServer::~InProcessServer() = default;

const ServiceCatalogue& InProcessServer::catalogue() const { return parts_->catalogue; }
const FixtureValues& InProcessServer::fixture() const { return parts_->fixture; }

void InProcessServer::restore() {
    Parts& p = *parts_;
    // Dispatcher, factories and pool are let go, users before what they use, before the database
    // file is rewritten underneath them.
    p.dispatcher.reset();
    p.factories.reset();
    p.pool.reset();
    // What the last input wrote in the home folder (logs, invoice files, images) goes.
    std::vector<fs::path> added;
    // Paths are collected first and removed afterwards, since deleting entries during the walk
    // could upset the iterator.
    for (const auto& entry : fs::recursive_directory_iterator(p.home.path()))
        if (!p.home_files.contains(entry.path())) added.push_back(entry.path());
    // Removing a folder also removes the paths listed inside it; remove_all accepts a path that is
    // already gone.
    for (const fs::path& path : added) fs::remove_all(path);
    // SQLite could apply a leftover log or journal to the restored file and bring back the last
    // input's writes. A missing file is no error here.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(p.database.database + suffix);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before make_pool runs.
    std::ofstream(p.database.database, std::ios::binary | std::ios::trunc) << p.seeded_database;

    p.pool = data::make_pool(p.database, data::embedded_schema());
    p.factories = std::make_unique<remoting::ClassFactoryRegistry>();
    server::add_service_factories(*p.factories, p.environment, p.pool);
    p.dispatcher = std::make_unique<remoting::MessageDispatcher>(*p.factories,
                                                                 std::string(LibraryZelvantas::definition_text()));
}

// The dispatcher is null until restore() has run once.
remoting::HttpResponse InProcessServer::dispatch(const std::string& body) { return parts_->dispatcher->dispatch(body); }

}  // namespace zelvantas::fuzzing
