/*
 * The node connector of a call is assembled from the configured defaults, the environment's node
 * endpoint and the channel secrets.
 */
#include "connectors/node_for_call.hpp"

#include "connectors/sibling_endpoint.hpp"

namespace zelvantas::connectors {

TServiceNodo node_connector(const runtime::CallContext& context) {
    const ConnectorSettings defaults = TServiceNodo::defaults(context.configuration());
    const runtime::SiblingEndpoint& endpoint = context.environment().siblings.node;
    ConnectorSettings settings = connector_settings(context, endpoint, defaults);
    // This must follow connector_settings, whose result it corrects: an endpoint that names no
    // host gets the configured one.
    if (endpoint.host.empty()) settings.channel.host = defaults.channel.host;
    settings.waiting_bound = {endpoint.max_waiting, endpoint.waiting, endpoint.place_wait};
    return TServiceNodo(settings, node::read_node_channel_secrets(context.configuration()));
}

}  // namespace zelvantas::connectors
