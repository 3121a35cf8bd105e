#pragma once
// A server of our own for one test: its own database on the chosen driver (with the fleet
// fixture's rows when asked), the configuration defaults, and the HTTP endpoint on a free
// loopback port.
//
//   testing::RunningServer server(GetParam(), {}, testing::Seed::Fleet);
#include <memory>
#include <string>

#include "host/server.hpp"
#include "host/server_data_module.hpp"
#include "platform/remoting/http_client.hpp"
#include "support/fleet_fixture.hpp"
#include "support/test_database.hpp"

namespace zelvantas::testing {

enum class Seed { None, Fleet };

class RunningServer {
public:
    explicit RunningServer(data::Driver driver, TServerDataModule module = {}, Seed seed = Seed::None)
        : database_(driver) {
        if (!database_.available()) return;
        if (seed == Seed::Fleet) load_fleet_fixture(database_.settings());
        module.Database = database_.settings();
        set_server_data_module(module);
        remoting::HttpServerOptions http;
        http.address = "127.0.0.1";
        http.port = 0;
        http.worker_threads = 16;
        server_ = std::make_unique<Server>(module, http);
    }

    bool available() const { return server_ != nullptr; }
    unsigned short port() const { return server_->port(); }
    const data::Settings& database() const { return database_.settings(); }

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
    TestDatabase database_;
    std::unique_ptr<Server> server_;
};

}  // namespace zelvantas::testing
