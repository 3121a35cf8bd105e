#pragma once
// One running server: its environment (settings, configuration, clock, logs), the database pool
// on the embedded schema, the class factories of both services and the HTTP endpoint that
// dispatches calls to them. Several servers can run side by side in one process. Made, stopped
// and ended by one thread; the environment is shared with the calls and lives as long as they do.
#include <memory>

#include "platform/data/pool.hpp"
#include "platform/remoting/class_factory.hpp"
#include "platform/remoting/http_server.hpp"
#include "runtime/server_environment.hpp"
#include "server/database_start.hpp"

namespace zelvantas::server {

class Server {
public:
    // Opens the database (waiting for it and creating missing tables as `database` says) and
    // listens on `http.port` (0 picks a free one). A database that cannot be opened or a port in
    // use fails with an Error. `pool` keeps the pool's defaults in the executable; tests give
    // their servers a longer wait.
    Server(std::shared_ptr<const runtime::ServerEnvironment> environment, remoting::HttpServerOptions http,
           data::PoolOptions pool = {}, DatabaseStartOptions database = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const;
    // Stops listening, lets the calls in flight finish (after the environment's stop grace the
    // database statements still running are ended and the database refuses further work; the
    // waits for a key's turn and the requests to the payment services are dropped, the waits for
    // the sibling services end at their next poll) and
    // waits for the consumption e-mail threads that they started (each ends within about 31
    // seconds).
    void stop();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Adds the class factories of both services, whose calls run in `environment` on `pool`: what the
// server's dispatcher reaches (the operations fuzzer dispatches to them in process).
void add_service_factories(remoting::ClassFactoryRegistry& factories,
                           std::shared_ptr<const runtime::ServerEnvironment> environment,
                           std::shared_ptr<data::Pool> pool);

// Registers the types and client proxies of the service definition, then those of the sibling
// services' client libraries (once per process, before the first call).
void register_service_definition();

}  // namespace zelvantas::server
