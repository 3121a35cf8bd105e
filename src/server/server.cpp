/*
 * Puts the running server together and takes it down again. The constructor goes from the message
 * definitions to the pool and the database, then to the factories and the dispatcher, and opens
 * the listener last. A request passes from the listener through the routing to the dispatcher, and
 * the service objects that the factories make carry a CallContext with the shared environment and
 * pool. stop() lets calls finish within a grace period and has a second thread cut short what runs
 * longer.
 */
#include "server/server.hpp"

#include <condition_variable>
#include <thread>

#include "LibraryFacturacionElectronica_proxies.hpp"
#include "LibraryFacturacionNET_proxies.hpp"
#include "LibraryNodo_proxies.hpp"
#include "LibraryServicioFacturacion_proxies.hpp"
#include "LibraryTRAXO_proxies.hpp"
#include "LibraryZelvantas_definition.hpp"
#include "LibraryZelvantas_proxies.hpp"
#include "runtime/client_address.hpp"
#include "runtime/failure_log.hpp"
#include "operations/users/users.hpp"
#include "payments/gateway/fingerprint_secret_check.hpp"
#include "runtime/mail_info_thread.hpp"
#include "runtime/request_memory.hpp"
#include "server/database_start.hpp"
#include "TServiceZelvantas.hpp"
#include "TServiceZelvantasAppMobile.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/schema.hpp"
#include "platform/remoting/http_routing.hpp"
#include "platform/remoting/message_dispatcher.hpp"
#include "platform/system/mutex.hpp"

namespace zelvantas::server {

// The order of the members matters: they are destroyed from last to first, so the listener goes
// before the dispatcher its handler refers to, and the dispatcher before the factories it was
// given.
struct Server::Parts {
    std::shared_ptr<const runtime::ServerEnvironment> environment;
    std::shared_ptr<data::Pool> pool;
    remoting::ClassFactoryRegistry factories;
    std::unique_ptr<remoting::MessageDispatcher> dispatcher;
    std::unique_ptr<remoting::HttpServer> http;
};

namespace {

// Makes the factory of one service. The creator function it stores holds its own shares of the
// environment and the pool, which keeps both alive as long as the factory, and gives each object
// it makes a CallContext for the client id received.
template <class Service, class Interface>
std::unique_ptr<remoting::ClassFactory> factory_of(std::span<const remoting::Operation<Interface>> operations,
                                                   std::shared_ptr<const runtime::ServerEnvironment> environment,
                                                   std::shared_ptr<data::Pool> pool) {
    return std::make_unique<remoting::ServiceClassFactory<Interface>>(
        operations, [environment = std::move(environment), pool = std::move(pool)](const remoting::Guid& client_id) {
            return std::make_unique<Service>(runtime::CallContext(environment, pool, client_id));
        });
}

}  // namespace

void add_service_factories(remoting::ClassFactoryRegistry& factories,
                           std::shared_ptr<const runtime::ServerEnvironment> environment,
                           std::shared_ptr<data::Pool> pool) {
    // The first factory receives copies of the two pointers and the second the originals, so the
    // moves must stay in the last call.
    factories.add(factory_of<TServiceZelvantas>(LibraryZelvantas::ServiceZelvantas_operations(), environment, pool));
    factories.add(factory_of<TServiceZelvantasAppMobile>(LibraryZelvantas::ServiceZelvantasAppMobile_operations(),
                                                         std::move(environment), std::move(pool)));
}

void register_service_definition() {
    // A second Server in the same process finds the definitions registered. Were a registration to
    // raise, call_once would leave the flag unset and the next server would try again.
    static std::once_flag once;
    // The server's own definition first: a name that a sibling library shares with it (TFactura)
    // is read as the server's own record.
    std::call_once(once, [] {
        LibraryZelvantas::register_definition();
        LibraryTRAXO::register_definition();
        LibraryFacturacionNET::register_definition();
        LibraryNodo::register_definition();
        LibraryServicioFacturacion::register_definition();
        LibraryFacturacionElectronica::register_definition();
    });
}

Server::Server(std::shared_ptr<const runtime::ServerEnvironment> environment, remoting::HttpServerOptions http,
               data::PoolOptions pool, DatabaseStartOptions database)
    : parts_(std::make_unique<Parts>()) {
    register_service_definition();
    parts_->environment = std::move(environment);
    // A failure handler that the caller supplied is kept; otherwise the pool's failures go to the
    // error log.
    if (!pool.failures) pool.failures = runtime::error_log(parts_->environment->logs, parts_->environment->clock);
    parts_->pool = data::make_pool(parts_->environment->module.Database, data::embedded_schema(), std::move(pool));
    // A line in the answer does not stop the start. prepare_database has already sent it to the
    // start output; here it goes to the error log as well.
    if (const std::string line = prepare_database(*parts_->pool, parts_->environment->module.Database, database);
        !line.empty())
        runtime::log_error(*parts_->environment->logs, *parts_->environment->clock, "Start", line);
    {
        // The block ends the use of this connection before the listener starts. Both steps are
        // finished before a call can arrive, and an exception from either leaves the constructor,
        // so the server does not start.
        data::Connection connection = parts_->pool->acquire();
        operations::users::hash_clear_text_passwords(connection);
        payments::gateway::check_fingerprint_secret(connection, *parts_->environment->configuration);
    }

    add_service_factories(parts_->factories, parts_->environment, parts_->pool);
    // The functions given to the dispatcher hold their own shares of the environment, so they do
    // not depend on this constructor's arguments.
    parts_->dispatcher = std::make_unique<remoting::MessageDispatcher>(
        parts_->factories, std::string(LibraryZelvantas::definition_text()), remoting::MessageOptions{},
        [environment = parts_->environment](std::string_view operation, std::string_view kind, std::string_view detail) {
            runtime::log_failure(*environment, operation, kind, detail);
        },
        remoting::LargeBodies{runtime::kLargeBody, [environment = parts_->environment]() -> remoting::BodyTurn {
                                  // The place is taken under the client's address, which the
                                  // ClientAddressScope in the request handler below has set; this
                                  // function therefore has to run inside that scope.
                                  runtime::WorkPlaces::Place place =
                                      environment->large_bodies->take(runtime::current_client_address());
                                  // No place becomes a null turn, which tells the dispatcher that
                                  // the body was not given one.
                                  if (!place) return nullptr;
                                  // Moved into a shared object, the place is given back when the
                                  // last holder of the turn lets go.
                                  return std::make_shared<runtime::WorkPlaces::Place>(std::move(place));
                              }});

    // A reference to the dispatcher itself, which parts_ owns on the heap: it stays valid after
    // the constructor returns, as the handler below needs.
    const remoting::MessageDispatcher& dispatcher = *parts_->dispatcher;
    // Set before the options are moved into the listener, like the failure handler after it.
    http.waiting_threads = runtime::most_waiting_calls(*parts_->environment);
    http.handler_failed = [environment = parts_->environment](std::string_view cause) {
        runtime::log_failure(*environment, "HTTP", "Internal server error", cause);
    };
    parts_->http = std::make_unique<remoting::HttpServer>(
        std::move(http), [&dispatcher](const remoting::HttpRequest& request) {
            return remoting::route_request(request, "Bin", [&](const std::string& body) {
                // Both scopes are locals of the handler, so the client's address and the request's
                // memory account hold for the whole dispatch and end with it, also when it raises.
                const runtime::ClientAddressScope caller(request.client_address);
                const runtime::RequestMemoryScope memory(request.memory);
                return dispatcher.dispatch(body, request.memory);
            });
        },
        [](const remoting::HttpRequest& request) { return remoting::is_quick_request(request, "Bin"); });
    // The last step, because requests may arrive from this moment and need all that was built
    // above.
    parts_->http->start();
}

Server::~Server() { stop(); }

unsigned short Server::port() const { return parts_->http->port(); }

// Runs on two threads: this one waits in http->stop() while the other counts the grace. It must
// bear being called twice, since main calls it and the destructor calls it again.
void Server::stop() {
    // The calls in flight have the grace to finish; then the database statements they still run
    // are ended, the waits for a turn and the requests to the payment services dropped (the calls
    // answer with the failure) and the waits for the sibling services end at their next poll, so
    // that the stop is bounded by the grace and a poll interval.
    struct {
        Mutex mutex;
        std::condition_variable stopped;
        // Remembers that the calls have ended, in case that happens before the other thread begins
        // to wait; a notification alone would then be lost.
        bool done GUARDED_BY(mutex) = false;
    } ending;
    std::thread ender([&] {
        MutexLock lock(ending.mutex);
        const auto done = [&]() EXCLUSIVE_LOCKS_REQUIRED(ending.mutex) { return ending.done; };
        // True means that the listener stopped within the grace, and nothing is interrupted. False
        // means that the grace ran out, and the three steps below end what the remaining calls are
        // waiting for.
        if (ending.stopped.wait_for(lock.native(), parts_->environment->stop_grace, done)) return;
        parts_->pool->interrupt();
        parts_->environment->call_locks->stop();
        parts_->environment->stopping->request_stop();
    });
    parts_->http->stop();
    {
        // The flag changes under the lock: set without it, the change could fall between the other
        // thread's test and its sleep, and the stop would then last the full grace.
        MutexLock lock(ending.mutex);
        ending.done = true;
    }
    ending.stopped.notify_one();
    // The thread uses the locals of this function by reference, so it has to end before they go.
    ender.join();
    // No call runs any more, so no mail thread can start: let those running log their outcome.
    if (parts_->environment->mail) parts_->environment->mail->wait_until_idle();
}

}  // namespace zelvantas::server
