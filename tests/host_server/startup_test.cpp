// The executable as a whole: first start, fail-fast start-up, the stop signals and the service
// registration switches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/remoting/http_client.hpp"
#include "platform/system/text_file.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas {
namespace {

using testing::run_command;
using testing::shell_word;

// Binding to port 0 lets the kernel pick an unused loopback port, and getsockname reads the choice
// back. The socket is closed before returning, so that the server or the test can bind the number
// itself.
unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class Startup : public ::testing::Test {
protected:
    // Runs the server in the home folder with `arguments` until it ends by itself.
    testing::CommandResult run(const std::string& arguments, const std::string& environment = "") {
        // Only the paths are quoted. The environment and the arguments go into the command as they
        // are, so "-install -silent" arrives as two words and a caller must quote the values in
        // its own NAME=value pairs.
        return run_command("cd " + shell_word(home_.path()) + " && ZELVANTAS_HOME=" + shell_word(home_.path()) +
                           " " + environment + " " + shell_word(SERVERZELVANTAS_EXE) + " " + arguments);
    }
    // The entries land under the section header and must bring their own CRLF line ends.
    void write_ini(const std::string& entries) {
        text_file::write_atomically(home_.file("Tavrin.INI"), "[Server Zelvantas]\r\n" + entries);
    }
    testing::TempFolder home_;
};

TEST_F(Startup, FirstStartServesUntilSigterm) {
    const unsigned short port = free_port();
    write_ini("Puerto=" + std::to_string(port) + "\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ZELVANTAS_HOME", home_.path().c_str(), 1);
        // The child leaves through _exit, so it never runs the test program's exit handlers. Codes
        // 99 and 98 tell a failed chdir from a failed exec when the parent checks the status.
        if (::chdir(home_.path().c_str()) != 0) ::_exit(99);
        ::execl(SERVERZELVANTAS_EXE, SERVERZELVANTAS_EXE, "-standalone", nullptr);
        ::_exit(98);
    }
    remoting::HttpClientRequest probe;
    probe.host = "127.0.0.1";
    probe.port = port;
    probe.target = "/Bin";
    probe.body = "12345";
    probe.timeout = std::chrono::seconds(2);
    std::string answer;
    // The loop ends at the first non-empty body. Refused connections cost 100 ms each, so 100
    // attempts give the server about 10 seconds to come up.
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
        try {
            answer = remoting::http_request(probe).body;
        } catch (const std::exception&) {
            // A failed request is expected here for as long as the server is not listening yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(answer, "PROBEDOK");
    ::kill(pid, SIGTERM);
    int status = 0;
    // Blocks until the server has ended, so the files below are read in their final state.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Without its own handling of SIGTERM the process would die of the signal, and WIFEXITED would
    // be false.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string ini = text_file::read_all(home_.file("Tavrin.INI"));
    // The test wrote nothing but Puerto, so these entries were added by the server during its run.
    EXPECT_NE(ini.find("GasolineroID=9000\r\n"), std::string::npos);
    EXPECT_NE(ini.find("ConfiguracionGuardaImagenConsumo=1\r\n"), std::string::npos);
    EXPECT_TRUE(text_file::exists(home_.file("Cupones.DAT")));
    EXPECT_TRUE(text_file::exists(home_.file("Zelvantas.db")));
}

TEST_F(Startup, BadStartEndsWithExitCodeOneAndAClearMessage) {
    const unsigned short busy = free_port();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(busy);
    // Holding the port on all local addresses makes the server's own listen collide with it.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listener, 1);

    struct Case { std::string ini; std::string coupons; std::string message; };
    // Each case spoils one thing. An empty coupons text means no coupons file at all, while the
    // last case supplies one with a single line, and the failing index is 1.
    const Case cases[] = {
        {"GasolineroID=abc\r\n", "", "'abc' is not a valid integer value."},
        {"ComisionCashBack=1,5\r\n", "", "'1,5' is not a valid floating point value."},
        {"Puerto=" + std::to_string(busy) + "\r\n", "", "Could not listen on port " + std::to_string(busy)},
        {"", "0123456789ACFHJKMNPQRTUXY\r\n", "List index out of bounds (1)"},
    };
    for (const auto& c : cases) {
        write_ini(c.ini);
        ::unlink(home_.file("Cupones.DAT").c_str());
        // The INI is rewritten and the coupons file removed first, so nothing from the previous
        // case can cause this one's failure.
        if (!c.coupons.empty()) text_file::write_atomically(home_.file("Cupones.DAT"), c.coupons);
        // Returns only when the server ends by itself, so a start that wrongly succeeds would
        // block here.
        const auto result = run("-standalone");
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    ::close(listener);
}

TEST_F(Startup, InstallAndUninstallTheSystemdUnit) {
    testing::TempFolder units;
    // Points the installer at a temporary folder, where the unit file is then looked for.
    const std::string env = "ZELVANTAS_SYSTEMD_DIR=" + shell_word(units.path());
    const std::string unit = units.file("ServerZelvantas.service");

    auto result = run("/INSTALL", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Service installed successfully\n");
    EXPECT_NE(text_file::read_all(unit).find(std::string("ExecStart=") + SERVERZELVANTAS_EXE), std::string::npos);
    EXPECT_FALSE(text_file::exists(home_.file("Tavrin.INI")));  // no configuration read

    // The unit from the first call is still there, so this second install fails. Silent mode drops
    // the normal output but not the error text, and the exit code stays 0.
    result = run("-install -silent", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("failed to install"), std::string::npos);

    // Needs the unit left by the first install. The calls together also cover both switch prefixes
    // and mixed case.
    result = run("-uninstall -SILENT", env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(text_file::exists(unit));
}

}  // namespace
}  // namespace zelvantas
