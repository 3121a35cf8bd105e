#include "sessions.hpp"

#include <stdexcept>

#include "platform/remoting/http_client_channel.hpp"

namespace zelvantas::loadgen {
namespace {

remoting::HttpClientChannelOptions channel_options(const std::string& host, unsigned short port) {
    return {.host = host, .port = port, .path = "/Bin", .timeout = std::chrono::seconds(30)};
}

// The HTTP channel, counting the calls sent through it.
class CountingChannel final : public remoting::ClientChannel {
public:
    CountingChannel(const std::string& host, unsigned short port) : channel_(channel_options(host, port)) {}
    std::string dispatch(const std::string& request, std::stop_token stop) override {
        ++calls_;
        return channel_.dispatch(request, stop);
    }
    std::uint64_t calls() const { return calls_; }

private:
    remoting::HttpClientChannel channel_;
    std::uint64_t calls_ = 0;
};

class ProxySession final : public Session {
public:
    ProxySession(const std::string& host, unsigned short port)
        : channel_(host, port), proxy_(message_, channel_), mobile_(message_, channel_) {}
    void call(const Operation& operation) override {
        if (operation.mobile) operation.mobile(proxy_, mobile_);
        else operation.call(proxy_);
    }
    std::uint64_t server_calls() const override { return channel_.calls(); }

private:
    remoting::ClientMessage message_;
    CountingChannel channel_;
    LibraryZelvantas::TServiceZelvantas_Proxy proxy_;
    LibraryZelvantas::TServiceZelvantasAppMobile_Proxy mobile_;
};

class ProbeSession final : public Session {
public:
    ProbeSession(const std::string& host, unsigned short port) : channel_(host, port) {}
    void call(const Operation&) override {
        const std::string reply = channel_.dispatch("12345", {});
        if (reply != "PROBEDOK") throw std::runtime_error("the probe answered \"" + reply.substr(0, 40) + "\"");
    }
    std::uint64_t server_calls() const override { return channel_.calls(); }

private:
    CountingChannel channel_;
};

// A call borrows a pooled connection for its statements, as the server's calls do.
class DatabaseSession final : public Session {
public:
    explicit DatabaseSession(std::shared_ptr<data::Pool> pool) : pool_(std::move(pool)) {}
    void call(const Operation& operation) override {
        data::Connection connection = pool_->acquire();
        operation.database(connection);
    }

private:
    std::shared_ptr<data::Pool> pool_;
};

}  // namespace

std::unique_ptr<Session> proxy_session(const std::string& host, unsigned short port) {
    return std::make_unique<ProxySession>(host, port);
}

std::unique_ptr<Session> probe_session(const std::string& host, unsigned short port) {
    return std::make_unique<ProbeSession>(host, port);
}

std::unique_ptr<Session> database_session(std::shared_ptr<data::Pool> pool) {
    return std::make_unique<DatabaseSession>(std::move(pool));
}

}  // namespace zelvantas::loadgen
