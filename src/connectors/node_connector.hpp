#pragma once
// The node service's connector of a call: the endpoint of the server's environment, its host the
// configured NodoServidor unless a test pointed the endpoint elsewhere.
#include "connectors/service_nodo.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas {

TServiceNodo node_connector(const runtime::CallContext& context);

}  // namespace zelvantas
