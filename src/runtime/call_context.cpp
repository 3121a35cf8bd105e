#include "runtime/call_context.hpp"

#include "platform/system/error.hpp"

namespace zelvantas::runtime {

CallContext::CallContext(std::shared_ptr<const ServerEnvironment> environment, std::shared_ptr<data::Pool> pool,
                         remoting::Guid client_id)
    : environment_(std::move(environment)), pool_(std::move(pool)), client_id_(client_id) {}

data::Connection& CallContext::connection() {
    if (!connection_) connection_.emplace(pool_->acquire());
    return *connection_;
}

void CallContext::release_connection() {
    if (!connection_) return;
    if (connection_->in_transaction())
        throw Error("A database transaction cannot stay open while the call waits on another service");
    connection_.reset();
}

}  // namespace zelvantas::runtime
