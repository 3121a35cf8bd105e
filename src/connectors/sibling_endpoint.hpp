#pragma once
// A connector's settings for the sibling endpoint of the server's environment: the endpoint gives
// the host, the port and the pace of the polls (and the poll clock tests run in virtual time); the
// connector keeps its own path and deadline.
#include "connectors/connector.hpp"
#include "runtime/call_context.hpp"
#include "runtime/server_environment.hpp"

namespace zelvantas::connectors {

ConnectorSettings connector_settings(const runtime::SiblingEndpoint& endpoint, ConnectorSettings defaults);
// The same for a connector made by one call: the causes of the failures it answers with its own
// message go to the call's error log, and the server's stop ends its waits (ServerEnvironment::stopping).
ConnectorSettings connector_settings(const runtime::CallContext& context, const runtime::SiblingEndpoint& endpoint,
                                     ConnectorSettings defaults);

}  // namespace zelvantas::connectors
