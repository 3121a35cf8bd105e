/*
 * Lays a sibling endpoint's address and polling pace over a connector's own defaults; the overload
 * for a call starts from that result and adds error logging and the stop token.
 */
#include "connectors/sibling_endpoint.hpp"

namespace zelvantas::connectors {

ConnectorSettings connector_settings(const runtime::SiblingEndpoint& endpoint, ConnectorSettings defaults) {
    ConnectorSettings settings = std::move(defaults);
    settings.channel.host = endpoint.host;
    settings.channel.port = endpoint.port;
    settings.poll_interval = endpoint.poll_interval;
    if (endpoint.poll_clock) settings.clock = endpoint.poll_clock;
    return settings;
}

ConnectorSettings connector_settings(const runtime::CallContext& context, const runtime::SiblingEndpoint& endpoint,
                                     ConnectorSettings defaults) {
    ConnectorSettings settings = connector_settings(endpoint, std::move(defaults));
    // The context is captured by reference, so a connector made from these settings must not log
    // after the call's context is gone.
    settings.log_error = [&context](std::string_view what, std::string_view cause) { context.log_error(what, cause); };
    settings.stop = context.environment().stopping->get_token();
    return settings;
}

}  // namespace zelvantas::connectors
