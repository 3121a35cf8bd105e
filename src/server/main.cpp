// serverzelvantas: the application server. See README.md for the switches and run modes.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "connectors/mod_facturacion_net.hpp"
#include "payments/bank/protocol/bank_settings.hpp"
#include "platform/system/error.hpp"
#include "platform/system/folders.hpp"
#include "platform/system/ini_file.hpp"
#include "platform/system/text.hpp"
#include "runtime/configuration_keys.hpp"
#include "runtime/failure_log.hpp"
#include "runtime/server_environment.hpp"
#include "server/command_line.hpp"
#include "server/heap_settings.hpp"
#include "server/run_modes.hpp"
#include "server/server.hpp"
#include "server/service_unit.hpp"

using namespace zelvantas;
using namespace zelvantas::server;

namespace {

// The driver that the configuration in `home` names, read without writing anything: the unit
// orders itself after a local PostgreSQL. No file, or another value: SQLite.
data::Driver configured_driver(const std::string& home) {
    const auto value = ini::read(runtime::Configuration::file_in(home), runtime::kServerSection, "Driver");
    return value && text::iequals(*value, data::driver_name(data::Driver::PostgreSQL)) ? data::Driver::PostgreSQL
                                                                                        : data::Driver::SQLite;
}

// Answers the exit code, which is 0 in each case, a failed registration included: the outcome is
// told by the message alone.
int register_service(const CommandLine& line, const char* argv0) {
    RegistrationResult result;
    // Tested first, so "install" wins when both switches are given.
    if (line.register_install) {
        char buf[4096];
        // readlink writes no terminating zero, so the string is built from the length it answers.
        // With no answer (n of 0 or less) the name the program was started with is used instead.
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        const std::string executable = n > 0 ? std::string(buf, std::size_t(n)) : std::string(argv0);
        // Read once, so that the unit's folder and the configuration that names the driver are the
        // same.
        const std::string home = folders::home();
        result = install_service(executable, home, configured_driver(home));
    } else if (line.register_uninstall) {
        result = uninstall_service();
    } else {
        // "\install" reaches the start decision but not the registration: nothing to do.
        std::cerr << "Nothing registered: use -install or -uninstall" << std::endl;
        return 0;
    }
    // The silent switch holds back the success message; a failure is written regardless.
    if (!result.ok) std::cerr << result.message << std::endl;
    else if (!line.silent) std::cout << result.message << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    // Either switch ends the process here, before the heap, the signals or the database are
    // touched.
    if (line.install || line.uninstall) return register_service(line, argv[0]);

    tune_heap();
    const RunMode mode = run_mode(line.standalone);
    // Has to come before the first thread is made, which is the sweeper on the next line: threads
    // inherit the signal mask, and one that left SIGTERM unblocked could receive it and end the
    // process without server.stop().
    block_stop_signals();
    // Declared outside the try block, so the sweeps go on until main returns, after the server has
    // been destroyed.
    const HeapSweeper sweeper;
    try {
        const std::string home = folders::home();
        const runtime::Configuration configuration(runtime::Configuration::file_in(home));
        // Held as a changeable object while its remaining members are filled in below. The server
        // takes it as a pointer to const, so whatever it needs must be set before it is handed
        // over.
        auto environment = std::make_shared<runtime::ServerEnvironment>(
            runtime::make_environment(runtime::DataModuleCreate(configuration, home), home));
        environment->report_unwritten = [mode](const std::string& line) { report_failure(mode, line); };
        DatabaseStartOptions database;
        database.report = [mode](const std::string& line) { report_start(mode, line); };
        // A key that is not known does not stop the start: it is told on the start output and also
        // written to the error log.
        for (const std::string& key : runtime::unknown_keys(configuration)) {
            const std::string line = runtime::unknown_key_line(configuration, key);
            database.report(line);
            runtime::log_error(*environment->logs, *environment->clock, "Start", line);
        }
        database.report("Database " + database_name(environment->module.Database));
        // The bank settings are read here for the sake of the warning; it is reported as a failure
        // would be, yet the start goes on.
        const auto bank = payments::bank::read_bank_settings(*environment->configuration);
        if (const auto warning = payments::bank::plain_bridge_warning(bank.bridge.address))
            report_failure(mode, *warning);
        // The mail pool is made only when the configuration asks for the mails; Server::stop()
        // tests the pointer before it waits for the pool.
        if (environment->module.EnviaMailConsumo) {
            connectors::ConnectorSettings mail = connectors::TModFacturacionNET::defaults();
            mail.wall_clock = environment->clock;
            environment->mail = std::make_shared<runtime::MailInfoPool>(
                std::make_shared<connectors::TModFacturacionNET>(std::move(mail), environment->logs->path_of("")),
                runtime::error_log(environment->logs, environment->clock));
        }
        remoting::HttpServerOptions http;
        http.address = environment->module.DireccionEscucha;
        http.port = environment->module.Puerto;
        http.header_timeout = std::chrono::seconds(environment->module.TimeoutEncabezado);
        http.max_connections_per_address = static_cast<std::size_t>(environment->module.ConexionesPorDireccion);
        // The constructor prepares the database and starts listening before it returns, so the
        // port printed next is already open. The environment is moved away here and must not be
        // used in main afterwards.
        Server server(std::move(environment), http, {}, database);
        if (mode == RunMode::foreground) std::cout << window_text(server.port()) << std::flush;
        // The main thread sleeps here for the whole life of the server; the calls run on other
        // threads.
        wait_for_stop();
        server.stop();
    } catch (const Error& e) {
        // The detail is preferred because it holds the cause; what() stands in when there is none.
        // The handler for std::exception below has no detail to show.
        report_failure(mode, e.detail().empty() ? e.what() : e.detail());
        return 1;
    } catch (const std::exception& e) {
        report_failure(mode, e.what());
        return 1;
    }
    return 0;
}
