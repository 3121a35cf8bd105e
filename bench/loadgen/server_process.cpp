#include "server_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "invoicing/cfd_test_support.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"
#include "standins/bank_bridge_standin.hpp"
#include "standins/node_standin.hpp"
#include "standins/web_form_standin.hpp"
#include "support/fleet_fixture.hpp"
#include "support/temp_folder.hpp"
#include "support/test_database.hpp"

namespace zelvantas::loadgen {

std::optional<ProcessSample> sample_process(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    ProcessSample sample;
    bool found = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            sample.rss_kib = std::stoul(line.substr(6));
            found = true;
        }
        if (line.starts_with("VmHWM:")) sample.peak_rss_kib = std::stoul(line.substr(6));
    }
    if (!found) return std::nullopt;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++sample.descriptors;
    if (ec) return std::nullopt;
    return sample;
}

bool reset_peak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

bool wait_for_probe(const std::string& host, unsigned short port, int seconds) {
    remoting::HttpClientRequest probe;
    probe.host = host;
    probe.port = port;
    probe.target = "/Bin";
    probe.body = "12345";
    probe.timeout = std::chrono::seconds(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            if (remoting::http_request(probe).body == "PROBEDOK") return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

namespace {

std::optional<rlimit> given_limit;

unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(addr.sin_port);
}

// The node service's stand-in, stamping every invoice at once. The server reaches the node
// service on the fixed port 8000, so the stand-in listens there on a loopback address of its own,
// drawn until one is free (several load generators may run side by side).
std::unique_ptr<testing::NodeStandIn> stamping_node(std::string& address) {
    const node::NodeChannelSecrets secrets{std::string(node::kDefaultSendKey), std::string(node::kDefaultReceiveKey),
                                           std::string(node::kDefaultEnvelopePassword)};
    std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> part(1, 254);
    for (int attempt = 0; attempt < 50; ++attempt) {
        address = "127." + std::to_string(part(draw)) + "." + std::to_string(part(draw)) + "." +
                  std::to_string(part(draw));
        try {
            auto standin = std::make_unique<testing::NodeStandIn>(secrets, address, 8000);
            testing::NodeAnswers answers;
            answers.timbre->Auth = LibraryNodo::N_TAuth{0, "TIMBRADO", true, false};
            answers.timbre->SelloSAT = "SELLO-SAT";
            answers.timbre->NoCertificadoSAT = "30001000000400002495";
            answers.timbre->SelloCFD = "SELLO-CFD";
            answers.timbre->FechaTimbrado = 46188.5;
            answers.timbre->UUID = "6F0C1C2E-0000-4000-8000-000000000001";
            answers.timbre->XML = "<cfdi:Comprobante Timbrado=\"1\"/>";
            answers.timbre->CadenaTimbre = "||1.0|6F0C||";
            standin->set_answers(std::move(answers));
            return standin;
        } catch (const Error&) {
        }
    }
    throw std::runtime_error("no loopback address with port 8000 free for the node service's stand-in");
}

// What the electronic documents of the fixture's issuer 90 need beyond the fleet fixture: the
// payment forms they name, and the issuer's seal certificate and key in the server's folder.
void prepare_electronic_invoices(const data::Settings& database, const std::string& home) {
    auto pool = data::make_pool(database, data::embedded_schema());
    data::Connection connection = pool->acquire();
    for (const char* sql : {"INSERT INTO FormaPago (FormaPagoID, Nombre, Clave) VALUES (2, 'TRANSFERENCIA', '03')",
                            "INSERT INTO FE_FormaPago (FEFormaPagoID, Nombre) VALUES (1, 'PAGO EN UNA SOLA EXHIBICION')"})
        connection.command(data::SchemaItem::from_text(data::ItemKind::Command, "", sql)).execute();
    // The test certificates live in the source tree.
    ::setenv("ZELVANTAS_TEST_SOURCE", ZELVANTAS_SOURCE_DIR, 0);
    const testing::SealSet& seal = testing::seal_set("EKU9003173C9");
    const std::filesystem::path certificados = std::filesystem::path(home) / "Certificados";
    std::filesystem::create_directories(certificados);
    std::filesystem::copy_file(seal.certificate_file, certificados / "90CER.pem");
    std::filesystem::copy_file(seal.key_file, certificados / "90KEY.pem");
}

std::string read_file(const std::string& path) {
    try {
        return text_file::read_all(path);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    given_limit = limit;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

struct ServerProcess::Folders {
    explicit Folders(data::Driver driver) : database(driver) {}
    testing::TestDatabase database;
    testing::TempFolder home;
    // The bank bridge of the card payments: it approves every transaction at once.
    testing::BankBridgeStandIn bank;
    // The card gateway and the airtime web service, answering at once (BA_URL, TA_URL).
    testing::WebFormStandIn card_gateway{testing::WebFormStandIn::gateway_approval()};
    testing::WebFormStandIn airtime_service{testing::WebFormStandIn::airtime_reply("True")};
    // The node service (NodoServidor), stamping at once.
    std::string node_address;
    std::unique_ptr<testing::NodeStandIn> node = stamping_node(node_address);
};

ServerProcess::ServerProcess(const std::string& executable, data::Driver driver)
    : folders_(std::make_unique<Folders>(driver)) {
    if (!folders_->database.available()) throw std::runtime_error(testing::TestDatabase::kSkipReason);
    const data::Settings& db = folders_->database.settings();
    // The stations, products and cards that the operations of the mix ask for.
    testing::load_fleet_fixture(db);
    prepare_electronic_invoices(db, folders_->home.path());
    port_ = free_port();
    text_file::write_atomically(folders_->home.file("Tavrin.INI"),
                                "[Server Zelvantas]\r\nPuerto=" + std::to_string(port_) + "\r\nDriver=" +
                                    std::string(data::driver_name(db.driver)) + "\r\nServer=" + db.server +
                                    "\r\nDatabase=" + db.database + "\r\nUser=" + db.user +
                                    "\r\nPassword=" + db.password + "\r\nBancoPuente=" + folders_->bank.address() +
                                    "\r\nBA_URL=" + folders_->card_gateway.address() +
                                    "\r\nTA_URL=" + folders_->airtime_service.address() +
                                    "\r\nNodoServidor=" + folders_->node_address + "\r\n");
    // The bank settings of the station that the card payments of the mix are made at.
    text_file::write_atomically(folders_->home.file("Banorte_1.txt"),
                                "7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n900\r\n<FORMATO>\r\nESTACION 1\r\n"
                                "<FORMATO/>\r\n");
    const std::string home = folders_->home.path();
    const std::string log = folders_->home.file("server.log");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server goes with the load generator, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(97);
        if (given_limit) ::setrlimit(RLIMIT_NOFILE, &*given_limit);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::chdir(home.c_str()) != 0) ::_exit(98);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::setenv("ZELVANTAS_HOME", home.c_str(), 1);
        ::execl(executable.c_str(), executable.c_str(), "-standalone", static_cast<char*>(nullptr));
        ::_exit(99);
    }
    if (!wait_for_probe("127.0.0.1", port_, 30)) {
        const Ending ending = stop();
        throw std::runtime_error("the server did not start (" + ending.text + "): " + read_file(log));
    }
}

ServerProcess::~ServerProcess() { stop(); }

const data::Settings& ServerProcess::database() const { return folders_->database.settings(); }

ServerProcess::Ending ServerProcess::stop() {
    if (pid_ <= 0) return {false, "not running"};
    ::kill(pid_, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int tenths = 0; tenths < 150 && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0; ++tenths)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Ending ending;
    if (ended == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        ending.text = "did not stop within 15 s of SIGTERM; killed";
    } else if (WIFEXITED(status)) {
        ending.clean = WEXITSTATUS(status) == 0;
        ending.text = "exit code " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        ending.text = "killed by signal " + std::to_string(WTERMSIG(status));
    }
    pid_ = 0;
    return ending;
}

}  // namespace zelvantas::loadgen
