#pragma once
// The three ways a client reaches what is measured: the operation through the client proxy, the
// 5-byte probe over the same HTTP channel (HTTP and framing alone) and the operation's statements
// through the data layer's pool (the database alone).
#include <memory>
#include <string>

#include "load.hpp"
#include "platform/data/pool.hpp"

namespace zelvantas::loadgen {

std::unique_ptr<Session> proxy_session(const std::string& host, unsigned short port);
std::unique_ptr<Session> probe_session(const std::string& host, unsigned short port);
std::unique_ptr<Session> database_session(std::shared_ptr<data::Pool> pool);

}  // namespace zelvantas::loadgen
