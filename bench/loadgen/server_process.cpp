#include "server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "connectors/node/encrypted_channel.hpp"
#include "invoicing/crypto/private_key.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/text_file.hpp"
#include "standins/bank_bridge_standin.hpp"
#include "standins/node_standin.hpp"
#include "standins/web_form_standin.hpp"
#include "support/fleet_fixture.hpp"
#include "support/server_process_probe.hpp"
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

std::string read_file(const std::string& path) {
    try {
        return text_file::read_all(path);
    } catch (const std::exception&) {
        return "";
    }
}

std::string read_binary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The node service is asked at port 8000 of the host NodoServidor: the stand-in listens there on
// a loopback address of its own (127.x.y.z), so that several load generators on this machine do
// not meet.
std::unique_ptr<testing::NodeStandIn> start_node_standin(std::string& address) {
    namespace node = connectors::node;
    const node::NodeChannelSecrets secrets{std::string(node::kDefaultSendKey), std::string(node::kDefaultReceiveKey),
                                           std::string(node::kDefaultEnvelopePassword)};
    const auto seed = static_cast<unsigned>(::getpid()) * 2654435761u;
    for (unsigned attempt = 0; attempt < 50; ++attempt) {
        const unsigned n = seed + attempt * 40503u;
        address = "127." + std::to_string(1 + n % 250) + "." + std::to_string((n >> 8) % 256) + "." +
                  std::to_string(1 + (n >> 16) % 250);
        try {
            auto standin = std::make_unique<testing::NodeStandIn>(secrets, address, 8000);
            // Every document is stamped; the calls are not kept (a soak makes millions).
            testing::NodeAnswers answers;
            answers.timbre->Auth = LibraryNodo::N_TAuth{0, "TIMBRADO", true, false};
            answers.timbre->SelloSAT = "SELLO-SAT";
            answers.timbre->NoCertificadoSAT = "30001000000400002495";
            answers.timbre->SelloCFD = "SELLO-CFD";
            answers.timbre->FechaTimbrado = 46188.5;
            answers.timbre->UUID = "6F0C1C2E-0000-4000-8000-000000000001";
            answers.timbre->XML = "<cfdi:Comprobante Timbrado=\"1\"/>";
            answers.timbre->CadenaTimbre = "||1.0|6F0C||";
            // And every cancellation is accepted.
            answers.cancelacion->Auth = LibraryNodo::N_TAuth{0, "CANCELADO", true, false};
            standin->set_answers(answers);
            standin->keep_calls(false);
            return standin;
        } catch (const std::exception&) {
            // Taken: another address.
        }
    }
    throw std::runtime_error("no loopback address free at port 8000 for the node service stand-in");
}

// What electronic invoicing needs beside the fixture: the payment forms the documents name and
// the seal certificate of the load generator's issuer (the tax authority's test set).
void prepare_electronic_invoicing(const data::Settings& database, testing::TempFolder& home) {
    const std::vector<std::string> statements = {
        "INSERT INTO FormaPago (FormaPagoID, Nombre, Clave) VALUES (1, 'TRANSFERENCIA', '03'), (2, 'EFECTIVO', '01')",
        "INSERT INTO FE_FormaPago (FEFormaPagoID, Nombre) VALUES (1, 'PAGO EN UNA SOLA EXHIBICION')",
    };
    data::Connection connection = data::make_pool(database, data::embedded_schema())->acquire();
    for (const std::string& sql : statements)
        connection.command(data::SchemaItem::from_text(data::ItemKind::Command, "loadgen", sql)).execute();

    const char* named = std::getenv("ZELVANTAS_TESTDATA");
    const std::string set = std::string(named && *named ? named : LOADGEN_TEST_DATA) + "/csd/EKU9003173C9/";
    invoicing::crypto::TPKCS8 key;
    if (!key.LoadFromDER(read_binary(set + "EKU9003173C9.key"), read_binary(set + "password.txt")))
        throw std::runtime_error("cannot open the test seal key in " + set);
    std::string pem = "-----BEGIN RSA PRIVATE KEY-----\n";
    const std::string base64 = key.PrivateKeyBase64();
    for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
    pem += "-----END RSA PRIVATE KEY-----\n";
    const std::string folder = home.file("Certificados");
    std::filesystem::create_directories(folder);
    const std::string issuer = std::to_string(fixture::kRazonSocialFacturas);
    std::filesystem::copy_file(set + "EKU9003173C9.cer", folder + "/" + issuer + "CER.pem");
    text_file::write_atomically(folder + "/" + issuer + "KEY.pem", pem);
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
    // The node service, with electronic invoicing.
    std::unique_ptr<testing::NodeStandIn> node;
    std::string node_address;
};

ServerProcess::ServerProcess(const std::string& executable, data::Driver driver, bool electronic_invoicing,
                             bool images_in_rows)
    : folders_(std::make_unique<Folders>(driver)) {
    if (!folders_->database.available()) throw std::runtime_error(testing::TestDatabase::kSkipReason);
    const data::Settings& db = folders_->database.settings();
    // The stations, products and cards that the operations of the mix ask for.
    testing::load_fleet_fixture(db);
    // The node service is always there: CFDI_TimbraFactura stamps invoices stored without it.
    prepare_electronic_invoicing(db, folders_->home);
    folders_->node = start_node_standin(folders_->node_address);
    const std::string invoicing = std::string("FacturaElectronica=") + (electronic_invoicing ? "S" : "N") +
                                  "\r\nNodoServidor=" + folders_->node_address + "\r\n" +
                                  (images_in_rows ? "ConfiguracionGuardaImagenConsumo=2\r\n" : "");
    // The bank settings of the station that the card payments of the mix are made at.
    text_file::write_atomically(folders_->home.file("Banorte_1.txt"),
                                "7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n900\r\n<FORMATO>\r\nESTACION 1\r\n"
                                "<FORMATO/>\r\n");
    const std::string home = folders_->home.path();
    const std::string log = folders_->home.file("server.log");
    const pid_t parent = ::getpid();
    // Another program may take the port before the server listens on it: the server then ends, and
    // starts again on another.
    const testing::ServerChild child = testing::start_on_free_port([&](unsigned short port) {
        text_file::write_atomically(folders_->home.file("Tavrin.INI"),
                                    "[Server Zelvantas]\r\nPuerto=" + std::to_string(port) + "\r\n" +
                                        testing::database_ini_keys(db) + "BancoPuente=" + folders_->bank.address() +
                                        "\r\nBancoPuenteSecreto=" + testing::BankBridgeStandIn::kSecret +
                                        "\r\nBA_URL=" + folders_->card_gateway.address() +
                                        "\r\nTA_URL=" + folders_->airtime_service.address() + "\r\n" + invoicing);
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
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
        return pid;
    });
    if (child.pid <= 0) throw std::runtime_error("the server did not start: " + read_file(log));
    pid_ = child.pid;
    port_ = child.port;
}

ServerProcess::~ServerProcess() { stop(); }

const data::Settings& ServerProcess::database() const { return folders_->database.settings(); }

testing::WebFormStandIn& ServerProcess::card_gateway() { return folders_->card_gateway; }
testing::WebFormStandIn& ServerProcess::airtime_service() { return folders_->airtime_service; }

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
