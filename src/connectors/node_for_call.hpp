#pragma once
// The node service's connector for one call: the node endpoint of the server's environment (its
// host the configured NodoServidor unless a test pointed the endpoint elsewhere) and the channel
// secrets of the configuration.
#include "connectors/service_nodo.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::connectors {

TServiceNodo node_connector(const runtime::CallContext& context);

}  // namespace zelvantas::connectors
