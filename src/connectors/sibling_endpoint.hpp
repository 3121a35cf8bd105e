#pragma once
// A connector's settings for the sibling endpoint of the server's environment: the endpoint gives
// the host, the port and the pace of the polls (and the poll clock tests run in virtual time); the
// connector keeps its own path and deadline.
#include "connectors/connector.hpp"
#include "runtime/server_environment.hpp"

namespace zelvantas {

ConnectorSettings connector_settings(const runtime::SiblingEndpoint& endpoint, ConnectorSettings defaults);

}  // namespace zelvantas
