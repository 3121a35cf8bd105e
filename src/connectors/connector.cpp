/*
 * Raises a connector's transport timeout where needed before its channel is built, and supplies
 * the polling wait for an answer. The channel and the wait both work from the adjusted settings_,
 * so the two limits stay in step.
 */
#include "connectors/connector.hpp"

#include <cstdint>
#include <utility>

namespace zelvantas::connectors {
namespace {

// The transport gives up no earlier than the connector's last poll.
ConnectorSettings with_transport_timeout(ConnectorSettings settings) {
    const auto last_poll = settings.deadline + settings.poll_interval;
    if (settings.channel.timeout < last_poll) settings.channel.timeout = last_poll;
    return settings;
}

}  // namespace

TConnector::TConnector(ConnectorSettings settings)
    : settings_(with_transport_timeout(std::move(settings))), channel_(settings_.channel) {}

bool TConnector::wait_for_answer(const remoting::AsyncInterface& proxy, AfterTransportFailure after_failure) const {
    // Integer division drops a partial poll: a deadline of 2500 ms at 1000 ms gives 2 polls. A
    // deadline shorter than the interval gives none, so the result is false without a pause. The
    // interval must not be zero.
    const std::int64_t polls = settings_.deadline / settings_.poll_interval;
    for (std::int64_t poll = 0; poll < polls; ++poll) {
        settings_.clock->pause(settings_.poll_interval, proxy);
        if (proxy.answer_received()) return true;
        if (settings_.stop.stop_requested()) return false;
        // Idle without an answer: the request ended, unless the answer came in between.
        if (after_failure == AfterTransportFailure::stop_waiting && !proxy.busy()) return proxy.answer_received();
    }
    return false;
}

remoting::HttpClientChannelOptions sibling_address(std::string host, unsigned short port, std::string path) {
    remoting::HttpClientChannelOptions options;
    options.host = std::move(host);
    options.port = port;
    options.path = std::move(path);
    return options;
}

}  // namespace zelvantas::connectors
