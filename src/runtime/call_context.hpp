#pragma once
// What one remote call works with besides its arguments: the caller's client identifier and the
// call's database connection, taken from the pool when an operation first asks for it and given
// back when the call ends, also after a failure.
#include <memory>

#include "platform/data/pool.hpp"
#include "platform/remoting/guid.hpp"

namespace zelvantas {

class CallContext {
public:
    CallContext(std::shared_ptr<data::Pool> pool, remoting::Guid client_id)
        : connection_(std::move(pool)), client_id_(client_id) {}

    data::Connection& connection() { return connection_.get(); }
    const remoting::Guid& client_id() const { return client_id_; }

private:
    data::CallConnection connection_;
    remoting::Guid client_id_;
};

}  // namespace zelvantas
