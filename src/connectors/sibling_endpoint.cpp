#include "connectors/sibling_endpoint.hpp"

namespace zelvantas {

ConnectorSettings connector_settings(const runtime::SiblingEndpoint& endpoint, ConnectorSettings defaults) {
    ConnectorSettings settings = std::move(defaults);
    settings.channel.host = endpoint.host;
    settings.channel.port = endpoint.port;
    settings.poll_interval = endpoint.poll_interval;
    if (endpoint.poll_clock) settings.clock = endpoint.poll_clock;
    return settings;
}

}  // namespace zelvantas
