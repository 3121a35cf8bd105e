#pragma once
// TConnector: the base of the connectors through which the server calls its sibling services. A
// connector owns the client side of one remoting connection (the message settings, with a client
// identifier drawn when the connector is made, and the HTTP channel to the sibling) and runs each
// operation by one pattern: hand the request to the sibling's asynchronous proxy, then poll once a
// second until the answer has arrived or the wait is over. A sibling that does not answer (also
// one that is not running) costs the whole wait and leaves the operation's pre-set result.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "platform/remoting/async_proxy.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/poll_clock.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/waiting_bound.hpp"

namespace zelvantas::connectors {

// Where a connector finds its sibling and how it waits for the answers. Each connector has its
// fixed defaults; tests point it at a stand-in and pace it with a clock of their own.
struct ConnectorSettings {
    remoting::HttpClientChannelOptions channel;
    std::chrono::milliseconds poll_interval{1000};
    // How long an operation waits for the answer: deadline / poll_interval polls, or whole seconds
    // measured on `clock` (the e-mail request). The channel's transport timeout is raised to the
    // deadline and one more poll interval when it is shorter: an answer that arrives while the
    // connector still waits for it must not be cut off by the transport.
    std::chrono::milliseconds deadline{0};
    std::shared_ptr<remoting::PollClock> clock = remoting::real_time_poll_clock();
    // The time of day of the connector's server: the node service's call token, the mail log.
    std::shared_ptr<const Clock> wall_clock = std::make_shared<SystemClock>();
    // Told the cause of a failure that an operation answers with the connector's own message (the
    // call's error log, CallContext::log_error); empty: the cause is dropped.
    std::function<void(std::string_view operation, std::string_view cause)> log_error{};
    // The calls that may wait for the sibling at once, where the connector bounds them itself (the
    // node service); a call over the bound, after the bound's wait for a place, is not sent.
    runtime::WaitingBound waiting_bound{};
    // Once requested, a wait for an answer ends at its next poll as if its deadline had passed
    // (the server's stop, after its grace).
    std::stop_token stop{};
};

class TConnector {
public:
    TConnector(const TConnector&) = delete;
    TConnector& operator=(const TConnector&) = delete;

protected:
    explicit TConnector(ConnectorSettings settings);
    ~TConnector() = default;

    // What a wait does once the request ended without an answer (its transport failed: nothing
    // listening, a refused or dropped connection), when no answer can come any more.
    enum class AfterTransportFailure { wait_out_the_deadline, stop_waiting };
    // Asks `proxy` whether the answer has arrived, each time after a pause of the poll interval,
    // at most deadline / poll_interval times and until the settings' stop is requested; true once
    // it has.
    bool wait_for_answer(const remoting::AsyncInterface& proxy,
                         AfterTransportFailure after_failure = AfterTransportFailure::wait_out_the_deadline) const;

    const ConnectorSettings settings_;
    const remoting::ClientMessage message_;
    // Every request opens a connection of its own: proxies of several threads may share it.
    remoting::HttpClientChannel channel_;
};

// The channel options of a sibling at "http://<host>:<port><path>".
remoting::HttpClientChannelOptions sibling_address(std::string host, unsigned short port, std::string path);

}  // namespace zelvantas::connectors
