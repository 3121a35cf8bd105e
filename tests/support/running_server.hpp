#pragma once
// A server of our own for one test: its own database on the chosen driver, its own home folder
// (configuration file, coupon table, logs) with the configuration defaults, and the HTTP
// endpoint on a free loopback port, its pool waiting as long as test_pool.hpp says. Several can
// run side by side with different settings. Every one has the card fingerprint key
// kTestFingerprintSecret, as the servers of one installation share theirs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/embedded_schema.hpp"
#include "platform/remoting/http_client.hpp"
#include "runtime/call_context.hpp"
#include "runtime/server_environment.hpp"
#include "server/server.hpp"
#include "support/fleet_fixture.hpp"
#include "support/temp_folder.hpp"
#include "support/test_pool.hpp"
#include "support/test_database.hpp"

namespace zelvantas::testing {

inline constexpr std::string_view kTestFingerprintSecret =
    "5a656c76616e746173207465737420666c656574206b657920303030303030";

struct ServerOptions {
    // Changes to the settings read from an empty configuration file.
    std::function<void(runtime::TServerDataModule&)> configure{};
    // The server's clock; the system clock when empty.
    std::shared_ptr<const Clock> clock{};
    // Whether the database holds the fleet fixture's rows (docs/fleet-fixture.md).
    bool seeded = false;
    // Makes what the database holds before the server starts (a database as an earlier build
    // left it); runs on the empty database, before the fixture's rows.
    std::function<void(const data::Settings&)> before_start{};
    // Last changes to the environment before the server starts (sibling addresses, the mail pool).
    std::function<void(runtime::ServerEnvironment&)> prepare{};
    // The database of another server, for a second server environment on one database (then
    // `seeded` is not looked at: that server's rows are there already).
    std::optional<data::Settings> database{};
    // The threads that run calls at once (the waits on outside services get threads of their own).
    std::size_t worker_threads = 16;
};

class RunningServer {
public:
    explicit RunningServer(data::Driver driver, ServerOptions options = {}) {
        if (options.database) {
            settings_ = *options.database;
        } else {
            database_.emplace(driver);
            if (!database_->available()) return;
            settings_ = database_->settings();
            if (options.before_start) options.before_start(settings_);
            if (options.seeded) load_fleet_fixture(settings_);
        }
        const runtime::Configuration configuration(runtime::Configuration::file_in(home_.path()));
        configuration.EscribeINI("BA_ClaveHuella", kTestFingerprintSecret);
        runtime::TServerDataModule module = runtime::DataModuleCreate(configuration, home_.path());
        module.Database = settings_;
        if (options.configure) options.configure(module);
        auto environment = std::make_shared<runtime::ServerEnvironment>(
            runtime::make_environment(std::move(module), home_.path()));
        if (options.clock) environment->clock = options.clock;
        environment->logs = std::make_shared<const runtime::LogWriter>(
            home_.path(), home_.path(), environment->module.DebugSerialLog, environment->clock);
        if (options.prepare) options.prepare(*environment);
        environment_ = environment;
        remoting::HttpServerOptions http;
        http.address = "127.0.0.1";
        http.port = 0;
        http.worker_threads = options.worker_threads;
        server_ = std::make_unique<server::Server>(environment_, http, test_pool_options());
    }

    bool available() const { return server_ != nullptr; }
    // Stops the server as a SIGTERM does (the destructor stops it otherwise).
    void stop() { server_->stop(); }
    unsigned short port() const { return server_->port(); }
    const data::Settings& database() const { return settings_; }
    const runtime::ServerEnvironment& environment() const { return *environment_; }
    std::shared_ptr<const runtime::ServerEnvironment> environment_pointer() const { return environment_; }
    // A call context on the server's environment and database, for an operation called directly.
    runtime::CallContext context() const {
        return runtime::CallContext(environment_, make_test_pool(settings_, data::embedded_schema()),
                                    remoting::Guid::generate());
    }
    // The folder of the configuration file and of the logs.
    const TempFolder& home() const { return home_; }

    remoting::HttpResponse request(const std::string& method, const std::string& target,
                                   const std::string& body = "") const {
        remoting::HttpClientRequest request;
        request.host = "127.0.0.1";
        request.port = port();
        request.method = method;
        request.target = target;
        request.body = body;
        request.timeout = std::chrono::seconds(30);
        return remoting::http_request(request);
    }
    remoting::HttpResponse post(const std::string& body) const { return request("POST", "/Bin", body); }

private:
    TempFolder home_;
    std::optional<TestDatabase> database_;  // absent on another server's database
    data::Settings settings_;
    std::shared_ptr<const runtime::ServerEnvironment> environment_;
    std::unique_ptr<server::Server> server_;
};

}  // namespace zelvantas::testing
