#pragma once
// What one remote call works with besides its arguments: the server's environment (settings,
// configuration, clock, logs), the caller's client identifier and the call's database
// connection, taken from the pool when an operation first asks for it and given back when the
// call ends, also after a failure. An operation that calls another passes its own context on.
//
//   std::int32_t lookups::IVAEstacion(CallContext& context, std::int32_t EstacionID) {
//       auto iva = context.dataset(data::datasets::spIVAEstacion);
//       iva.param("EstacionID", EstacionID).open();
//       return iva.as_double("IVA");
//   }
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/pool.hpp"
#include "platform/remoting/guid.hpp"
#include "runtime/server_environment.hpp"
#include "schema_names.hpp"

namespace zelvantas::runtime {

class CallContext {
public:
    CallContext(std::shared_ptr<const ServerEnvironment> environment, std::shared_ptr<data::Pool> pool,
                remoting::Guid client_id);

    const ServerEnvironment& environment() const { return *environment_; }
    // The server data module (read at start).
    const TServerDataModule& settings() const { return environment_->module; }
    // The configuration file, for the keys read at each call.
    const Configuration& configuration() const { return *environment_->configuration; }
    const LogWriter& logs() const { return *environment_->logs; }
    CivilTime now() const { return environment_->clock->now(); }
    const Clock& clock() const { return *environment_->clock; }
    const remoting::Guid& client_id() const { return client_id_; }

    // The call's connection, taken from the pool on first use.
    data::Connection& connection();
    data::Dataset dataset(std::string_view name) { return connection().dataset(name); }
    data::Command command(std::string_view name) { return connection().command(name); }

    // Gives the connection back before the call waits on a sibling service, so that the wait
    // holds no pooled connection; the next use takes one again. A transaction must not be open
    // across such a wait: releasing inside one fails.
    void release_connection();

    // Runs `action` once the call's outermost Transaction commits, or at once when none is open:
    // what must not happen for work that may still be undone (a consumption e-mail). A rollback
    // drops the actions queued inside it, a savepoint's rollback those of the savepoint only.
    // The action must not raise.
    void after_commit(std::function<void()> action);

private:
    friend class Transaction;
    std::shared_ptr<const ServerEnvironment> environment_;
    std::shared_ptr<data::Pool> pool_;
    std::optional<data::Connection> connection_;
    remoting::Guid client_id_;
    int transaction_depth_ = 0;  // Transactions open on this context
    std::vector<std::pair<int, std::function<void()>>> after_commit_;  // (depth queued at, action)
};

// A transaction of the call on its connection: rolled back unless committed. Inside another it
// is a savepoint, so an inner step that fails and is caught leaves the outer transaction usable.
class Transaction {
public:
    explicit Transaction(CallContext& context);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    CallContext& context_;
    data::Transaction transaction_;
    int depth_;  // 1 for the outermost
    bool open_ = true;
};

}  // namespace zelvantas::runtime
